import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useAppStore } from "../../store/appStore";
import { addDays, todayString, weekRange } from "../../store/dates";
import { ReportGeneratorView } from "./ReportGeneratorView";
import { entry, TAGS } from "./reportFixture";

const today = todayString();
const thisMonday = weekRange(today).start;
const lastMonday = addDays(thisMonday, -7);

const ENTRIES = [
  entry({ id: "a", content: "本周进展一", tags: ["t1"], progress: 100, date: thisMonday, createdAt: 1 }),
  entry({ id: "b", category: "risk", content: "本周风险 <x>", tags: ["t2"], date: thisMonday, createdAt: 2 }),
  entry({ id: "c", category: "plan", content: "上周的计划", tags: ["t2"], date: lastMonday, createdAt: 3 }),
];

const frame = () => screen.getByTitle<HTMLIFrameElement>("周报预览");
const summary = () => screen.getByTestId("report-summary").textContent;

describe("ReportGeneratorView", () => {
  beforeEach(() => {
    localStorage.setItem("sw-theme", "dawn");
    useAppStore.setState({ entries: ENTRIES, tags: TAGS });
  });
  afterEach(() => {
    cleanup();
    localStorage.clear();
  });

  it("reports this week, last week and a custom range", async () => {
    render(<ReportGeneratorView />);
    expect(summary()).toBe(`${thisMonday} ~ ${weekRange(today).end} · 2 条记录`);
    expect(screen.getByTestId("report-counts")).toHaveTextContent("2 个项目 · 1 进展 · 1 风险 · 0 计划");
    expect(frame().getAttribute("sandbox")).toBe("");
    expect(frame().srcdoc).toContain("本周风险 &lt;x&gt;");

    await userEvent.click(screen.getByRole("button", { name: "上周" }));
    expect(summary()).toBe(`${lastMonday} ~ ${addDays(thisMonday, -1)} · 1 条记录`);
    expect(frame().srcdoc).toContain("上周的计划");

    await userEvent.click(screen.getByRole("button", { name: "自定义" }));
    expect(summary()).toBe(`${today} ~ ${today} · 0 条记录`);
    expect(screen.getByTestId("report-counts")).toHaveTextContent("暂无数据");
  });

  it("filters by tag and shows the chosen tag", async () => {
    render(<ReportGeneratorView />);
    await userEvent.selectOptions(screen.getByLabelText("标签筛选"), "t2");
    expect(summary()).toMatch(/· 1 条记录$/);
    expect(within(screen.getByLabelText("标签筛选").parentElement!).getAllByText("后端")).toHaveLength(2);
  });

  it("follows the theme switch in the preview", () => {
    render(<ReportGeneratorView />);
    expect(frame().srcdoc).toContain("background:#f1f5f9;color:#0f172a");
    act(() => {
      window.dispatchEvent(new CustomEvent("themechange", { detail: "stellar" }));
    });
    expect(frame().srcdoc).toContain("background:#0c1929;color:#e0ecf8");
    expect(frame().style.background).toBe("rgb(12, 25, 41)");
  });

  it("edits the Markdown and exports what the editor holds", async () => {
    render(<ReportGeneratorView />);
    await userEvent.click(screen.getByRole("button", { name: "编辑" }));
    const editor = screen.getByLabelText<HTMLTextAreaElement>("编辑 Markdown");
    expect(editor.value.startsWith(`# 周报 · ${thisMonday} ~ `)).toBe(true);
    await userEvent.clear(editor);
    await userEvent.type(editor, "# 新标题");
    await userEvent.click(screen.getByRole("button", { name: "上周" }));
    expect(editor.value).toBe("# 新标题");

    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await userEvent.click(screen.getByRole("button", { name: /导出周报/ }));
    await userEvent.click(screen.getByRole("button", { name: /复制 HTML 源码/ }));
    expect(writeText).toHaveBeenCalledWith("<h1>新标题</h1>");

    await userEvent.click(screen.getByRole("button", { name: "关闭" }));
    await userEvent.click(screen.getByRole("button", { name: "取消编辑" }));
    await userEvent.click(screen.getByRole("button", { name: "编辑" }));
    expect(screen.getByLabelText<HTMLTextAreaElement>("编辑 Markdown").value).toContain(`# 周报 · ${lastMonday} ~ `);
  });
});
