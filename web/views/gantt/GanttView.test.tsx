import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { GanttView } from "./GanttView";
import { ConfirmHost } from "../../shared/ui/ConfirmDialog";
import {
  getGanttProjects,
  getGanttTasks,
  getGanttWorkspaces,
  PROJECTS_KEY,
  TASKS_KEY,
  WORKSPACES_KEY,
} from "./records";
import { project as P, task as T } from "./ganttFixtures";

// Wednesday 2026-07-29.
const NOW = new Date(2026, 6, 29, 10);

function store(items: Record<string, unknown>) {
  for (const [k, v] of Object.entries(items)) localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
}

const rangeText = () => screen.getByTestId("gantt-range").textContent;
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const titled = (title: string) => screen.getByTitle(title);
const projectRow = (name: string) =>
  screen.getAllByTestId("gantt-project-row").find((r) => r.textContent?.includes(name)) as HTMLElement;
const taskRows = () => screen.queryAllByTestId("gantt-task-row").map((r) => r.textContent);

// The view with the page's confirmation host beside it.
const renderView = () =>
  render(
    <>
      <GanttView />
      <ConfirmHost />
    </>,
  );
// Answers the question on screen, after checking what it asks.
async function answer(question: string, ok: boolean) {
  const dialog = await screen.findByRole("alertdialog", { name: "Scribwell" });
  expect(dialog).toHaveAccessibleDescription(question);
  await userEvent.click(within(dialog).getByRole("button", { name: ok ? "确定" : "取消" }));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("GanttView opening", () => {
  it("fills an empty planner with the sample and fits the range to it", async () => {
    render(<GanttView />);
    expect(await screen.findAllByTestId("gantt-bar")).toHaveLength(27);
    expect(getGanttTasks()).toHaveLength(27);
    // 2026-07-01 minus three days to 2026-08-28 plus six days.
    expect(rangeText()).toBe("06-28 ~ 09-03");
    expect(screen.getAllByTestId("gantt-bar")).toHaveLength(27);
    expect(screen.getByTestId("gantt-today-line")).toBeInTheDocument();
    expect(screen.getAllByTestId("gantt-project-row").map((r) => r.textContent)).toEqual([
      "▼产品规划5",
      "▼UI/UX 设计5",
      "▼前端开发6",
      "▼后端开发6",
      "▼测试与发布5",
    ]);
  });

  it("shows projects without tasks on today minus 17 days; 今天 then starts at today", async () => {
    store({ [PROJECTS_KEY]: [P("p1")] });
    render(<GanttView />);
    expect(rangeText()).toBe("07-12 ~ 08-15");
    await userEvent.click(button("今天"));
    expect(rangeText()).toBe("07-29 ~ 09-01");
    expect(button("PDF")).toBeEnabled();
    expect(button("+任务")).toBeEnabled();
  });

  it("keeps bad stored data as it is and still draws", () => {
    store({
      [PROJECTS_KEY]: "{broken",
      [TASKS_KEY]: [T("t1", "gone", { startDate: "", endDate: "x", progress: "?" as unknown as number }), null],
      [WORKSPACES_KEY]: "7",
    });
    render(<GanttView />);
    expect(localStorage.getItem(PROJECTS_KEY)).toBe("{broken");
    expect(screen.getByText("其他任务")).toBeInTheDocument();
    expect(taskRows()).toEqual(["⏳t1"]);
    expect(screen.queryAllByTestId("gantt-bar")).toHaveLength(0);
  });

  it("shows the empty state once every project and task is gone, until the next opening", async () => {
    store({ [PROJECTS_KEY]: [P("p1")] });
    const first = renderView();
    await userEvent.hover(projectRow("p1"));
    await userEvent.click(titled("删除项目"));
    await answer("确定删除项目「p1」及其所有任务？", true);
    expect(screen.getByText("暂无项目数据，创建第一个项目开始吧")).toBeInTheDocument();
    expect(button("PDF")).toBeDisabled();
    expect(button("+任务")).toBeDisabled();
    first.unmount();
    render(<GanttView />);
    expect(getGanttProjects()).toHaveLength(5);
  });
});

describe("GanttView toolbar", () => {
  beforeEach(() =>
    store({
      [PROJECTS_KEY]: [P("p1")],
      [TASKS_KEY]: [T("t1", "p1", { startDate: "2026-07-01", endDate: "2026-07-20" })],
    }),
  );

  it.each([
    ["年", "05-02 ~ 08-29"],
    ["月", "06-14 ~ 07-18"],
    ["周", "06-24 ~ 07-26"],
    ["日", "06-30 ~ 08-01"],
  ])("the %s scale chooses its range from the task bounds", async (label, range) => {
    render(<GanttView />);
    await userEvent.click(button(label));
    expect(rangeText()).toBe(range);
    expect(button(label)).toHaveAttribute("aria-pressed", "true");
    expect(button(label)).toHaveClass("btn-primary");
  });

  it("pages by the scale's step", async () => {
    render(<GanttView />);
    expect(rangeText()).toBe("06-28 ~ 08-01");
    await userEvent.click(titled("下一页"));
    expect(rangeText()).toBe("07-28 ~ 08-31");
    await userEvent.click(button("周"));
    await userEvent.click(titled("上一页"));
    expect(rangeText()).toBe("06-17 ~ 07-19");
  });

  it("zooms in steps of 0.1 between 50 % and 200 %, and stores the factor", async () => {
    store({ "sw-gantt-zoom": "3" });
    render(<GanttView />);
    expect(titled("重置")).toHaveTextContent("200%");
    expect(titled("放大")).toBeDisabled();
    await userEvent.click(titled("缩小"));
    expect(titled("重置")).toHaveTextContent("190%");
    expect(localStorage.getItem("sw-gantt-zoom")).toBe("1.9");
    await userEvent.click(titled("重置"));
    expect(localStorage.getItem("sw-gantt-zoom")).toBe("1");
    for (let i = 0; i < 6; i++) await userEvent.click(titled("缩小"));
    expect(titled("重置")).toHaveTextContent("50%");
    expect(localStorage.getItem("sw-gantt-zoom")).toBe("0.5");
    expect(titled("缩小")).toBeDisabled();
  });

  it("loads the sample over existing data only after asking", async () => {
    renderView();
    await userEvent.click(titled("加载示例"));
    await answer("加载示例数据将覆盖现有项目，确定继续？", false);
    expect(getGanttProjects().map((p) => p.id)).toEqual(["p1"]);
    await userEvent.click(titled("加载示例"));
    await answer("加载示例数据将覆盖现有项目，确定继续？", true);
    expect(getGanttTasks()).toHaveLength(27);
    // The range was fitted to the first tasks of this opening and stays.
    expect(rangeText()).toBe("06-28 ~ 08-01");
  });
});

describe("GanttView workspaces", () => {
  it("creates a workspace, files new projects under it and deletes it with its projects", async () => {
    store({ [PROJECTS_KEY]: [P("p1")], [TASKS_KEY]: [T("t1", "p1"), T("lost", "gone")] });
    renderView();
    const input = screen.getByPlaceholderText("新工作区");
    await userEvent.type(input, "   {Enter}");
    expect(getGanttWorkspaces()).toEqual([]);
    await userEvent.type(input, " 研发 {Enter}");
    const [ws] = getGanttWorkspaces();
    expect(ws.name).toBe("研发");
    expect(input).toHaveValue("");
    expect(screen.getByRole("combobox", { name: "工作区" })).toHaveValue(ws.id);
    // Tasks without a stored project show under every filter.
    expect(screen.queryByText("p1")).not.toBeInTheDocument();
    expect(taskRows()).toEqual(["⏳lost"]);
    // Nothing of this workspace to file a task under yet.
    expect(button("+任务")).toBeDisabled();

    await userEvent.click(button("+项目"));
    await userEvent.type(screen.getByLabelText("项目名称"), "后端");
    await userEvent.click(button("创建"));
    const created = getGanttProjects()[1];
    expect(created).toMatchObject({ name: "后端", workspaceId: ws.id, order: 1, color: "#ef4444" });
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

    // "+任务" files under the workspace on screen: its first project, and only its projects.
    await userEvent.click(button("+任务"));
    expect(screen.getByLabelText("所属项目")).toHaveValue(created.id);
    expect(
      within(screen.getByLabelText("所属项目"))
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["后端"]);
    await userEvent.click(button("取消"));

    await userEvent.hover(projectRow("后端"));
    await userEvent.click(titled("在此项目下新建任务"));
    expect(screen.getByRole("dialog", { name: "新建任务" })).toBeInTheDocument();
    await userEvent.type(screen.getByLabelText("任务名称"), "接口");
    await userEvent.click(button("创建"));
    expect(getGanttTasks()[2]).toMatchObject({
      projectId: created.id,
      name: "接口",
      startDate: "2026-07-29",
      endDate: "2026-07-29",
      order: 2,
    });

    const question = "确定删除工作区「研发」？其下 1 个项目及所有任务将一并删除，且不可恢复。";
    await userEvent.click(titled("删除选中工作区"));
    await answer(question, false);
    expect(getGanttWorkspaces()).toHaveLength(1);
    await userEvent.click(titled("删除选中工作区"));
    await answer(question, true);
    expect(getGanttWorkspaces()).toEqual([]);
    expect(getGanttProjects().map((p) => p.id)).toEqual(["p1"]);
    expect(getGanttTasks().map((t) => t.id)).toEqual(["t1", "lost"]);
    expect(screen.getByRole("combobox", { name: "工作区" })).toHaveValue("");
    expect(titled("删除选中工作区")).toBeDisabled();
  });
});

describe("GanttView rows and bars", () => {
  beforeEach(() =>
    store({
      [PROJECTS_KEY]: [P("p1", { name: "官网" }), P("p2", { name: "小程序", order: 1 })],
      [TASKS_KEY]: [
        T("t1", "p1", { name: "设计", startDate: "2026-07-22", notes: "首页" }),
        T("t2", "p1", { name: "开发", startDate: "2026-07-10", endDate: "2026-07-28", progress: 90, status: "done" }),
        T("t3", "p2", { name: "测试" }),
      ],
    }),
  );

  it("collapses a project with a click, and a double click also opens its dialog", async () => {
    render(<GanttView />);
    expect(taskRows()).toEqual(["✅开发", "⏳设计", "⏳测试"]);
    await userEvent.click(projectRow("官网"));
    expect(getGanttProjects()[0].collapsed).toBe(true);
    expect(taskRows()).toEqual(["⏳测试"]);
    expect(screen.getAllByTestId("gantt-bar")).toHaveLength(1);
    await userEvent.dblClick(projectRow("官网"));
    expect(getGanttProjects()[0].collapsed).toBe(true);
    expect(screen.getByRole("dialog", { name: "编辑项目" })).toBeInTheDocument();
    expect(screen.getByLabelText("项目名称")).toHaveValue("官网");
  });

  it("two clicks before the view draws again fold a project and unfold it", async () => {
    render(<GanttView />);
    expect(getGanttProjects()[0].collapsed).toBe(false);
    fireEvent.click(projectRow("官网"));
    fireEvent.click(projectRow("官网"));
    await waitFor(() => expect(taskRows()).toEqual(["✅开发", "⏳设计", "⏳测试"]));
    expect(getGanttProjects()[0].collapsed).toBe(false);
  });

  it("marks the overdue bar and shows a tooltip for the bar under the pointer", async () => {
    render(<GanttView />);
    const bars = screen.getAllByTestId("gantt-bar");
    // 开发 ended yesterday at 90 %: overdue although done.
    expect(bars[0]).toHaveClass("overdue");
    expect(bars[0]).toHaveClass("complete");
    expect(bars[0].style.border).toBe("2px dashed var(--danger)");
    await userEvent.hover(bars[1]);
    const tip = screen.getByRole("tooltip");
    expect(within(tip).getByText("设计")).toBeInTheDocument();
    expect(tip).toHaveTextContent("2026-07-22 ~ 2026-07-24");
    expect(tip).toHaveTextContent("状态: 未开始 · 进度: 0%");
    expect(tip).toHaveTextContent("首页");
    await userEvent.unhover(bars[1]);
    expect(screen.queryByRole("tooltip")).not.toBeInTheDocument();
  });

  it("edits a task from its bar, deletes one from its row after asking", async () => {
    renderView();
    await userEvent.click(screen.getAllByTestId("gantt-bar")[2]);
    expect(screen.getByRole("dialog", { name: "编辑任务" })).toBeInTheDocument();
    await userEvent.clear(screen.getByLabelText("任务名称"));
    await userEvent.type(screen.getByLabelText("任务名称"), "回归测试");
    await userEvent.click(button("保存"));
    expect(getGanttTasks()[2]).toMatchObject({ id: "t3", name: "回归测试", notes: "" });

    const row = screen.getAllByTestId("gantt-task-row")[0];
    await userEvent.hover(row);
    await userEvent.click(within(row).getByTitle("删除任务"));
    await answer("确定删除任务「开发」？", false);
    expect(getGanttTasks()).toHaveLength(3);
    await userEvent.click(within(row).getByTitle("删除任务"));
    await answer("确定删除任务「开发」？", true);
    expect(getGanttTasks().map((t) => t.id)).toEqual(["t1", "t3"]);
    // A press on a row button is no press on the row.
    expect(getGanttProjects()[0].collapsed).toBe(false);
  });

  it("keeps the dialog open with what was typed when storage refuses the write", async () => {
    render(<GanttView />);
    await userEvent.click(button("+任务"));
    await userEvent.type(screen.getByLabelText("任务名称"), "不能丢");
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await userEvent.click(button("创建"));
    expect(screen.getByRole("alert")).toHaveTextContent("保存失败");
    expect(screen.getByLabelText("任务名称")).toHaveValue("不能丢");
    expect(logged).toHaveBeenCalled();
    vi.mocked(Storage.prototype.setItem).mockRestore();
    expect(getGanttTasks()).toHaveLength(3);
  });

  it("draws the rows in view of a long plan, and the rest as the chart scrolls", () => {
    localStorage.clear();
    store({
      [PROJECTS_KEY]: [P("p1", { name: "大项目" })],
      [TASKS_KEY]: Array.from({ length: 400 }, (_, i) => T(`t${i}`, "p1", { name: `任务${i}`, order: i })),
    });
    render(<GanttView />);
    const drawn = taskRows().length;
    expect(drawn).toBeGreaterThan(10);
    expect(drawn).toBeLessThan(100);
    expect(screen.getAllByTestId("gantt-bar")).toHaveLength(drawn);
    expect(taskRows()).not.toContain("⏳任务399");
    const body = screen.getByTestId("gantt-card").querySelector(".gantt-timeline") as HTMLElement;
    body.scrollTop = 32 + 399 * 28;
    fireEvent.scroll(body);
    expect(taskRows()).toContain("⏳任务399");
    expect(taskRows()).not.toContain("⏳任务0");
  });
});
