// The four report templates of the AI report: what the selector shows, the
// sections the standard renderer honours, the system prompt and the export accent.

export type ReportTemplateId = "standard" | "brief" | "project" | "executive";
export type TemplateSectionId = "overview" | "progress" | "risks" | "plans" | "stats";

export interface TemplateSection {
  id: TemplateSectionId;
  title: string;
  show: boolean;
  aiRole: string;
}

export interface ReportExportStyles {
  primaryColor: string;
  showStats: boolean;
  showTagColors: boolean;
}

export interface ReportTemplate {
  id: ReportTemplateId;
  name: string;
  description: string;
  icon: string;
  sections: TemplateSection[];
  aiPrompt: string;
  exportStyles: ReportExportStyles;
}

// Every prompt shares one frame: the role line, the JSON shape, the requirement line.
function prompt(role: string, moduleLines: string[], requirement: string): string {
  return [role, "", "请输出以下JSON格式：", "{", '  "modules": {', ...moduleLines, "  }", "}", requirement].join("\n");
}

const i4 = (line: string) => `    ${line}`;
const i6 = (line: string) => `      ${line}`;

const section = (id: TemplateSectionId, title: string, aiRole = ""): TemplateSection => ({
  id,
  title,
  show: true,
  aiRole,
});

export const DEFAULT_TEMPLATES: readonly ReportTemplate[] = [
  {
    id: "standard",
    name: "标准周报",
    description: "团队/领导常规汇报，全面展示工作成果",
    icon: "📋",
    sections: [
      section("overview", "本周概览", "用一段话总结本周整体工作情况，突出最重要的成果和整体进度"),
      section("progress", "本周进展", "总结本周进展事项，提取关键亮点，每条用一句话概括"),
      section("risks", "风险问题", "分析存在的风险和阻塞，评估影响并给出建议"),
      section("plans", "下周计划", "总结下周计划事项，标注优先级"),
      section("stats", "数据统计", "对统计数据做一句话解读"),
    ],
    aiPrompt: prompt(
      "你是一位专业的周报撰写助手。请根据提供的工作条目，生成一份标准周报。",
      [
        i4('"overview": "一段话概括本周整体情况，包含关键数字",'),
        i4('"progress": { "summary": "进展总结段落", "highlights": ["亮点1", "亮点2", "亮点3"] },'),
        i4(
          '"risks": { "summary": "风险总述", "items": [{"entry": "风险描述", "impact": "影响评估", "suggestion": "建议措施"}] },',
        ),
        i4('"plans": { "summary": "下周计划概要", "priorities": ["重点1", "重点2"] },'),
        i4('"statsComment": "对数据的一句话解读"'),
      ],
      "要求：全面均衡、突出成果、语言专业但不生硬。",
    ),
    exportStyles: { primaryColor: "#4C7CF3", showStats: true, showTagColors: true },
  },
  {
    id: "brief",
    name: "精简汇报",
    description: "快速同步/站会使用，仪表盘式一目了然",
    icon: "⚡",
    sections: [section("overview", "核心总结")],
    aiPrompt: prompt(
      "你是一位高效的Scribwell。请极度精简，生成一个仪表盘式的周报总结。",
      [
        i4('"unifiedSummary": "一段话融合本周进展+风险+计划的核心内容，不超过4句话",'),
        i4('"riskAlerts": ["风险1一句话", "风险2一句话"]'),
      ],
      "要求：每句话都信息密集，去掉客套话，适合站会10秒读完。",
    ),
    exportStyles: { primaryColor: "#6366F1", showStats: true, showTagColors: false },
  },
  {
    id: "project",
    name: "项目进度",
    description: "按项目维度展开，表格+进度条，适合项目管理和客户汇报",
    icon: "📐",
    sections: [
      section("overview", "项目总览", "概述本周各项目整体推进情况"),
      section("progress", "各项目详情"),
      section("risks", "风险与阻塞", "按项目列出风险和阻塞项，评估影响"),
      section("plans", "下周里程碑", "列出下周各项目的关键里程碑和截止日期"),
    ],
    aiPrompt: prompt(
      "你是一位项目经理。请按项目维度分析工作条目。",
      [
        i4('"overview": "整体项目态势概述",'),
        i4('"projectBoards": ['),
        i6(
          '{"tagName": "项目名", "color": "#标签色", "progress": 80, "status": "正常", "milestone": "已提测", "summary": "本周完成页面开发，单元测试通过"}',
        ),
        i4("],"),
        i4(
          '"risks": { "summary": "项目风险总述", "items": [{"entry": "风险描述", "impact": "对项目的影响", "suggestion": "建议措施"}] },',
        ),
        i4('"plans": { "summary": "下周里程碑概要", "priorities": ["里程碑1 截止日期", "里程碑2 截止日期"] }'),
      ],
      "要求：按标签/项目分组，每个项目一个projectBoard，语言具体量化，状态用中文（正常/关注/滞后/阻塞）。",
    ),
    exportStyles: { primaryColor: "#10B981", showStats: true, showTagColors: true },
  },
  {
    id: "executive",
    name: "管理层摘要",
    description: "向高层汇报，结论先行+决策导向",
    icon: "💼",
    sections: [section("overview", "核心结论"), section("risks", "需要决策")],
    aiPrompt: prompt(
      "你是一位向高管汇报的部门负责人。请聚焦结果和决策点。",
      [
        i4('"bottomLine": "一句话总结本周核心结论，面向高管视角",'),
        i4('"overview": "一段话概述关键成果，聚焦业务影响而非技术细节",'),
        i4('"decisions": ["需要管理层决策或协调的事项1", "事项2"],'),
        i4(
          '"risks": { "summary": "重大风险概述", "items": [{"entry": "风险", "impact": "业务影响", "suggestion": "建议"}] },',
        ),
        i4('"plans": { "summary": "下周资源需求概述", "priorities": ["关键事项1", "关键事项2"] }'),
      ],
      "要求：结论先行，语言精炼，突出问题需要管理层做什么决策或协调什么资源。",
    ),
    exportStyles: { primaryColor: "#8B5CF6", showStats: true, showTagColors: false },
  },
];

export function findTemplate(id: string): ReportTemplate | undefined {
  return DEFAULT_TEMPLATES.find((t) => t.id === id);
}
