// Answers of the four templates, whole, partial and hostile, and a small week of records.
import { entryOf as entry } from "../../store/entryFixture";
import type { ReportData, Tag } from "../../store/types";
import type { AiReport } from "./modules";

export const TAGS: Tag[] = [
  { id: "t1", name: "官网改版", color: "#10b981", categoryId: "cat-1", createdAt: 1, updatedAt: 1 },
  { id: "t2", name: "支付", color: "#3b82f6", categoryId: "cat-1", createdAt: 2, updatedAt: 2 },
  { id: "t3", name: "官网改版", color: "#ef4444", categoryId: "cat-1", createdAt: 3, updatedAt: 3 },
  { id: "bad", name: "坏颜色", color: "red;background:url(x)", categoryId: "cat-1", createdAt: 4, updatedAt: 4 },
];

export const tagMap = new Map(TAGS.map((t) => [t.id, t]));

export { entry };

export function reportData(over: Partial<ReportData> = {}): ReportData {
  return {
    period: { start: "2026-07-20", end: "2026-07-26" },
    stats: {
      totalEntries: 7,
      overallProgress: 64,
      completedCount: 2,
      inProgressCount: 3,
      importantCount: 1,
      riskCount: 2,
      topTags: [],
      busiestDay: null,
      tagDistribution: [],
    },
    progressEntries: [
      entry({ id: "p1", content: "首页", tags: ["t1"], progress: 50, dueDate: "2026-07-30" }),
      entry({ id: "p2", content: "详情页", tags: ["t3", "ghost"], progress: 55 }),
    ],
    riskEntries: [entry({ id: "r1", category: "risk", content: "接口延期", tags: ["t2"], progress: 80 })],
    planEntries: [
      entry({ id: "n1", category: "plan", content: "上线", tags: [] }),
      entry({ id: "n2", category: "plan", content: "复盘", tags: ["bad"] }),
    ],
    tagDistribution: [],
    dailyBreakdown: [],
    ...over,
  };
}

const report = (template: string, modules: unknown): AiReport => ({ template, modules, generatedAt: 1 });

export const FULL: Record<string, AiReport> = {
  standard: report("standard", {
    overview: "本周整体推进顺利",
    progress: { summary: "完成三项", highlights: ["首页上线", "支付联调"] },
    risks: { summary: "一项风险", items: [{ entry: "接口延期", impact: "影响上线", suggestion: "加人" }] },
    plans: { summary: "下周上线", priorities: ["灰度", "复盘"] },
    statsComment: "完成率稳步提升",
  }),
  brief: report("brief", { unifiedSummary: "进展顺利，风险可控", riskAlerts: ["接口延期", "人手不足"] }),
  project: report("project", {
    overview: "两个项目推进中",
    projectBoards: [
      { tagName: "官网", color: "#10B981", progress: 85, status: "正常", milestone: "已提测", summary: "页面完成" },
      { tagName: "支付", color: "#f59e0b", progress: "45", status: "关注", milestone: "联调", summary: "联调中" },
    ],
    risks: { summary: "支付风险", items: [{ entry: "证书过期", impact: "无法支付", suggestion: "续期" }] },
    plans: { summary: "下周里程碑", priorities: ["官网上线 7/30"] },
  }),
  executive: report("executive", {
    bottomLine: "按期交付",
    overview: "关键成果显著",
    decisions: ["增加预算", "协调测试资源"],
    risks: { summary: "供应商延期", items: [{ entry: "x", impact: "y", suggestion: "z" }] },
    plans: { summary: "资源需求", priorities: ["招聘"] },
  }),
};

const SCRIPT = '<script>window.__pwned=1</script><img src=x onerror="window.__pwned=2">';

// Wrong types everywhere, markup in every text, colours and numbers that must not reach a style.
export const HOSTILE: AiReport = report("x", {
  overview: SCRIPT,
  progress: { summary: 42, highlights: "not a list" },
  risks: { summary: SCRIPT, items: [null, "裸文本风险", { entry: { nested: 1 }, impact: SCRIPT }] },
  plans: { priorities: [SCRIPT, { x: 1 }, 7] },
  statsComment: ["list"],
  unifiedSummary: SCRIPT,
  riskAlerts: [SCRIPT, null, 3],
  projectBoards: [
    {
      tagName: SCRIPT,
      color: "red;background:url(javascript:alert(1))",
      progress: "1e9",
      status: "constructor",
      milestone: SCRIPT,
      summary: SCRIPT,
    },
    { tagName: "负数", color: "#12345", progress: -20, status: "__proto__" },
    { tagName: "非数字", progress: "abc" },
    null,
  ],
  bottomLine: SCRIPT,
  decisions: [SCRIPT, "第二条"],
});

export const HOSTILE_SCRIPT = SCRIPT;
