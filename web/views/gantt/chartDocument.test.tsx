import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { chartPrint, PRINT_MAX_SIDE } from "./chartDocument";
import { chartProject, chartTask, layoutRows, type ChartLayout } from "./chart";
import { GanttView } from "./GanttView";
import { PROJECTS_KEY, TASKS_KEY, type GanttTask } from "./records";

const printed = vi.hoisted(() => ({
  calls: [] as { html: string; name: string; page: { width: number; height: number }; rowsOnScreen: number }[],
}));

// The shell's printing: what it was handed, and how many rows the view had on screen meanwhile.
vi.mock("../../shared/lib/export/shellExport", () => ({
  PRINTED_PAGE_SHARE: 0.9375,
  shellDrawsExports: true,
  prepareShellExports: () => {},
  shellPdf: async (html: string, name: string, page: { width: number; height: number }) => {
    printed.calls.push({
      html,
      name,
      page,
      rowsOnScreen: document.querySelectorAll('[data-testid="gantt-task-row"]').length,
    });
    return { name, folder: "/home/u/下载" };
  },
}));

const T = (id: string, startDate: string, endDate: string, projectId = "p1", name = id): GanttTask => ({
  id,
  projectId,
  name,
  startDate,
  endDate,
  progress: 40,
  status: "in-progress",
  order: 0,
  createdAt: 1,
});

const P = (name: string, color: string) =>
  chartProject({ id: "p", name, color, workspaceId: "", collapsed: false, order: 0, createdAt: 1 });

const count = (html: string, cls: string) => html.split(`class="${cls}`).length - 1;

describe("the chart's printed document", () => {
  const layoutOf = (tasks: number): ChartLayout =>
    layoutRows(
      [P("P", "#3b82f6")],
      Array.from({ length: tasks }, (_, i) => chartTask(T(`t${i}`, "2026-07-01", "2026-07-03", "p"))),
      [],
    );

  // Days × day width and tasks: from a small chart to one far past a page's longest side either way.
  it.each([
    [40, 28, 10],
    [1000, 72, 10],
    [40, 28, 1000],
    [3660, 72, 5000],
  ])("%d days of %d px and %d tasks fit on one page", async (days, dayWidth, tasks) => {
    const doc = await chartPrint(
      layoutOf(tasks),
      { rangeStart: "2026-06-01", rangeDays: days },
      dayWidth,
      "2026-07-02",
      "#fff",
    );
    expect(doc.width).toBeLessThanOrEqual(PRINT_MAX_SIDE);
    expect(doc.height).toBeLessThanOrEqual(PRINT_MAX_SIDE);
    // The root and the body are the page's size: nothing spills onto a second page.
    expect(doc.html).toMatch(new RegExp(`body\\{width:${doc.width}px;height:\\d+px;overflow:hidden;`));
    expect(count(doc.html, "gantt-task-row")).toBe(tasks);
    expect(count(doc.html, "gantt-col")).toBe(days);
  });

  it("writes the records' texts as text and their colours only when they are colours", async () => {
    const layout = layoutRows(
      [P('<b>"官网"</b>', "red;background:url(x)")],
      [chartTask(T("a", "2026-07-01", "2026-07-03", "p", '<img src=x onerror="alert(1)">'))],
      [],
    );
    const { html } = await chartPrint(layout, { rangeStart: "2026-07-01", rangeDays: 5 }, 28, "2026-07-02", "#fff");
    expect(html).not.toContain("<img");
    expect(html).not.toContain("<b>");
    expect(html).toContain('&lt;img src=x onerror="alert(1)"&gt;');
    expect(html).not.toContain("url(x)");
  });
});

describe("exporting from the view in the shell", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 6, 29, 10));
    localStorage.clear();
    printed.calls.length = 0;
    localStorage.setItem(
      PROJECTS_KEY,
      JSON.stringify([
        { id: "p1", name: "官网", color: "#3b82f6", workspaceId: "w1", order: 0, collapsed: true, createdAt: 1 },
        { id: "p2", name: "其他", color: "#22c55e", workspaceId: "w2", order: 1, collapsed: false, createdAt: 2 },
      ]),
    );
    localStorage.setItem(
      TASKS_KEY,
      JSON.stringify([
        T("a", "2026-06-10", "2026-07-12"),
        ...Array.from({ length: 300 }, (_, i) => T(`b${i}`, "2026-06-03", "2026-06-20", "p2")),
        T("lost", "2026-06-05", "2026-06-06", "gone"),
      ]),
    );
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("prints every shown row over exactly the task days and leaves the view on screen as it was", async () => {
    render(<GanttView />);
    const before = screen.getByTestId("gantt-range").textContent;
    const inView = document.querySelectorAll('[data-testid="gantt-task-row"]').length;
    expect(inView).toBeLessThan(300);
    await userEvent.click(screen.getByRole("button", { name: "PDF" }));
    await vi.waitFor(() => expect(printed.calls).toHaveLength(1));
    const [{ html, name, page, rowsOnScreen }] = printed.calls;
    expect(name).toBe("甘特图.pdf");
    expect(rowsOnScreen).toBe(inView);
    // 3 June to 12 July; the collapsed project's task stays out, the one without a project comes in.
    expect(count(html, "gantt-col")).toBe(40);
    expect(count(html, "gantt-task-row")).toBe(301);
    expect(html).toContain("其他任务");
    expect(html).not.toContain('gantt-task-name">a<');
    expect(page.width).toBe(240 + 40 * 28);
    expect(await screen.findByRole("status")).toHaveTextContent(
      "甘特图 PDF 已下载到本地：甘特图.pdf，位于 /home/u/下载",
    );
    expect(screen.getByTestId("gantt-range").textContent).toBe(before);
  });

  it("prints only the projects of the workspace the toolbar shows", async () => {
    localStorage.setItem("sw-gantt-workspaces", JSON.stringify([{ id: "w1", name: "甲", createdAt: 1 }]));
    render(<GanttView />);
    await userEvent.selectOptions(screen.getByLabelText("工作区"), "w1");
    await userEvent.click(screen.getByRole("button", { name: "PDF" }));
    await vi.waitFor(() => expect(printed.calls).toHaveLength(1));
    expect(printed.calls[0].html).toContain("官网");
    expect(printed.calls[0].html).not.toContain('gantt-proj-name">其他<');
  });
});
