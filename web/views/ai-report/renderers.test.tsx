import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { findTemplate, type ReportTemplate } from "../../shared/lib/reportTemplates";
import { repairEntry, repairList } from "../../store/recordRepair";
import { buildReportData } from "../../store/stats";
import type { ReportData } from "../../store/types";
import { resetAiReportStoreForTests, useAiEdits } from "./aiReportStore";
import type { AiReport } from "./modules";
import { AiReportBody } from "./renderers";
import { projectBoardsFromTags } from "./sections";
import { FULL, HOSTILE, HOSTILE_SCRIPT, entry, reportData, tagMap } from "./testFixtures";

function Harness({
  report,
  templateId,
  data = reportData(),
  template,
}: {
  report: AiReport;
  templateId: string;
  data?: ReportData;
  template?: ReportTemplate;
}) {
  const edit = useAiEdits();
  const t: ReportTemplate = template ?? findTemplate(templateId) ?? (findTemplate("standard") as ReportTemplate);
  return <AiReportBody report={report} data={data} template={t} edit={edit} tagMap={tagMap} />;
}

const show = (report: AiReport, templateId: string, data?: ReportData) =>
  render(<Harness report={report} templateId={templateId} data={data} />);
const section = (name: string) => screen.getByRole("region", { name });
const bodyRows = () => within(section("项目看板")).queryAllByRole("row").slice(1);

afterEach(() => {
  cleanup();
  resetAiReportStoreForTests();
});

describe("renderers with a whole answer", () => {
  it.each([
    [
      "standard",
      [
        "总条目 7",
        "完成率 64%",
        "风险 2",
        "本周概览",
        "本周进展 (2项)",
        "风险问题 (1项)",
        "下周计划 (2项)",
        "数据统计",
        "完成率稳步提升",
      ],
    ],
    ["brief", ["64%", "完成率", "进展项", "风险项", "📝 本周核心", "进展顺利，风险可控", "• 接口延期", "• 人手不足"]],
    ["project", ["📊 项目看板", "官网", "页面完成", "85%", "45%", "已提测", "项目总览", "风险与阻塞", "下周里程碑"]],
    ["executive", ["💬 核心结论", "按期交付", "⚠️ 需要决策/协调", "关键成果", "重大风险", "下周重点", "下周计划"]],
  ])("%s shows its sections, tiles and texts", (templateId, texts) => {
    const { container } = show(FULL[templateId], templateId);
    for (const t of texts) expect(container.textContent).toContain(t);
  });

  it("lays the section texts out as the view's default texts", () => {
    show(FULL.standard, "standard");
    expect(within(section("本周进展 (2项)")).getByText(/完成三项/).textContent).toBe(
      "完成三项\n⭐ 首页上线\n⭐ 支付联调",
    );
    expect(within(section("风险问题 (1项)")).getByText(/一项风险/).textContent).toBe(
      "一项风险\n\n• 接口延期\n  影响：影响上线\n  建议：加人",
    );
    expect(within(section("下周计划 (2项)")).getByText(/下周上线/).textContent).toBe("下周上线\n• 灰度\n• 复盘");
  });

  it("shows only the summary of the executive risks and its decisions as bullet lines", () => {
    show(FULL.executive, "executive");
    expect(within(section("重大风险")).getByText("供应商延期").textContent).toBe("供应商延期");
    expect(within(section("需要决策/协调")).getByText(/增加预算/).textContent).toBe("• 增加预算\n• 协调测试资源");
  });

  it("colours board progress and status pills by their value", () => {
    show(FULL.project, "project");
    const [first, second] = bodyRows();
    expect(within(first).getByText("85%")).toHaveStyle({ color: "#10b981" });
    expect(within(second).getByText("45%")).toHaveStyle({ color: "#f59e0b" });
    expect(within(first).getByText("正常")).toHaveStyle({ background: "#d1fae5", color: "#065f46" });
    expect(within(second).getByText("关注")).toHaveStyle({ background: "#fef3c7" });
    expect(within(first).getByTestId("board-fill").style.width).toBe("85%");
  });
});

describe("renderers with a partial answer", () => {
  it("leaves out what the answer lacks", () => {
    show(
      {
        template: "standard",
        modules: { overview: "概览", progress: { summary: "只有总结" }, plans: { summary: "只有计划" } },
      },
      "standard",
    );
    expect(within(section("本周进展 (2项)")).getByText("只有总结").textContent).toBe("只有总结");
    expect(within(section("下周计划 (2项)")).getByText("只有计划").textContent).toBe("只有计划");
    expect(screen.queryByRole("region", { name: /风险问题/ })).toBeNull();
    expect(screen.queryByRole("region", { name: "数据统计" })).toBeNull();
  });

  it("honours the standard template's hidden sections", () => {
    const base = findTemplate("standard") as ReportTemplate;
    const template = { ...base, sections: base.sections.map((s) => (s.id === "overview" ? { ...s, show: false } : s)) };
    render(<Harness report={FULL.standard} templateId="standard" template={template} />);
    expect(screen.queryByRole("region", { name: "本周概览" })).toBeNull();
    expect(section("数据统计")).toBeInTheDocument();
  });

  it.each([
    ["standard", ["总条目 7"], ["本周概览"]],
    ["brief", ["完成率", "进展项"], ["本周核心", "⚠️ 关注"]],
    ["project", ["官网改版", "支付"], ["项目总览"]],
    ["executive", ["完成率", "下周计划"], ["核心结论", "需要决策/协调"]],
  ])("%s with modules that are no object shows only the statistics", (templateId, shown, hidden) => {
    for (const modules of [null, undefined, "本周概览", [FULL[templateId].modules], 42]) {
      const { container } = show({ template: templateId, modules }, templateId);
      for (const t of shown) expect(container.textContent).toContain(t);
      for (const t of hidden) expect(container.textContent).not.toContain(t);
      cleanup();
    }
  });

  it("shows an empty board table for an empty list and computed boards without the key", () => {
    show({ template: "project", modules: { projectBoards: [] } }, "project");
    expect(bodyRows()).toHaveLength(0);
    cleanup();
    show({ template: "project", modules: { overview: "o" } }, "project");
    expect(bodyRows().map((r) => r.textContent)).toEqual([
      "官网改版2条记录，平均进度53%53%关注2026-07-30",
      "支付1条记录，平均进度80%80%正常—",
      "坏颜色1条记录，平均进度0%0%滞后—",
    ]);
  });

  it("shows no NaN for a range without entries", () => {
    const data = buildReportData([], [], "2026-07-20", "2026-07-26");
    for (const id of ["standard", "brief", "project", "executive"]) {
      const { container } = show(FULL[id], id, data);
      expect(container.textContent).not.toContain("NaN");
      cleanup();
    }
  });
});

describe("renderers with a hostile answer", () => {
  it.each(["standard", "brief", "project", "executive"])(
    "%s shows markup as text and writes no unchecked value into a style",
    (templateId) => {
      const { container } = show({ ...HOSTILE, template: templateId }, templateId);
      expect(container.querySelector("script, img, [onerror]")).toBeNull();
      expect(container.textContent).toContain(HOSTILE_SCRIPT);
      for (const el of container.querySelectorAll<HTMLElement>("[style]")) {
        const style = el.getAttribute("style") ?? "";
        expect(style).not.toMatch(/url\(|javascript|NaN|Infinity/);
      }
      for (const fill of container.querySelectorAll<HTMLElement>("[data-testid=board-fill]")) {
        const pct = Number.parseFloat(fill.style.width);
        expect(pct).toBeGreaterThanOrEqual(0);
        expect(pct).toBeLessThanOrEqual(100);
      }
    },
  );

  it("reads wrong types as empty and keeps bare texts", () => {
    show(HOSTILE, "project");
    const rows = bodyRows();
    expect(rows).toHaveLength(3);
    expect(within(rows[0]).getByText("100%")).toBeInTheDocument();
    expect(within(rows[1]).getByText("0%")).toBeInTheDocument();
    // A status named like an object member gets the neutral pill.
    expect(within(rows[0]).getByText("constructor")).toHaveStyle({ background: "#f3f4f6" });
    expect(within(section("风险与阻塞")).getByText(/裸文本风险/)).toBeInTheDocument();
  });
});

describe("section editing", () => {
  it("opens one text area at a time, keeps the edit and shows an empty edit as empty", async () => {
    const user = userEvent.setup();
    show(FULL.standard, "standard");
    const overview = section("本周概览");
    await user.click(within(overview).getByRole("button", { name: "编辑" }));
    const area = within(overview).getByRole("textbox");
    expect(area).toHaveFocus();
    expect(area).toHaveValue("本周整体推进顺利");
    await user.clear(area);
    await user.type(area, "改过的 <b>概览</b>");

    await user.click(within(section("数据统计")).getByRole("button", { name: "编辑" }));
    expect(within(overview).queryByRole("textbox")).toBeNull();
    expect(within(overview).getByText("改过的 <b>概览</b>")).toBeInTheDocument();
    await user.click(within(section("数据统计")).getByRole("button", { name: "完成" }));

    await user.click(within(overview).getByRole("button", { name: "编辑" }));
    await user.clear(within(overview).getByRole("textbox"));
    await user.click(within(overview).getByRole("button", { name: "完成" }));
    expect(overview.querySelector("[data-edit-key=overview]")?.textContent).toBe("");
  });
});

describe("projectBoardsFromTags", () => {
  it("groups by tag name in the first tag's colour, averages halves up and takes the first due date", () => {
    const boards = projectBoardsFromTags(reportData(), tagMap);
    expect(boards[0]).toEqual({
      tagName: "官网改版",
      color: "#10b981",
      progress: 53,
      status: "关注",
      milestone: "2026-07-30",
      summary: "2条记录，平均进度53%",
    });
    expect(boards.map((b) => b.tagName)).toEqual(["官网改版", "支付", "坏颜色"]);
    expect(boards[2].color).toBe("#6c8cff");
  });

  it("counts an entry twice under two tags of one name, and broken records as the store repaired them", () => {
    const data = reportData({
      progressEntries: repairList(
        [entry({ id: "a", tags: ["t1", "t3"], progress: 80 }), { id: "b", tags: "t1" }],
        repairEntry,
      ),
      riskEntries: [],
      planEntries: repairList([entry({ id: "c", tags: ["t2"], progress: Number.NaN })], repairEntry),
    });
    expect(projectBoardsFromTags(data, tagMap)).toEqual([
      {
        tagName: "官网改版",
        color: "#10b981",
        progress: 80,
        status: "正常",
        milestone: "—",
        summary: "2条记录，平均进度80%",
      },
      {
        tagName: "支付",
        color: "#3b82f6",
        progress: 0,
        status: "滞后",
        milestone: "—",
        summary: "1条记录，平均进度0%",
      },
    ]);
  });
});
