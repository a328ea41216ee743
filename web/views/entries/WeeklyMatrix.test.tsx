import { afterEach, describe, expect, it } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useAppStore } from "../../store/appStore";
import { repairEntry, repairList } from "../../store/recordRepair";
import { ROW_PAGE, WeeklyMatrix } from "./WeeklyMatrix";
import { makeEntry, setupStore, storedEntry, stubIntersection, teardownStore } from "../../store/testing";

const card = (label: string) => screen.getByText(label).closest(".stat-card") as HTMLElement;
const cell = (name: string) => screen.getByRole("button", { name });

describe("WeeklyMatrix", () => {
  afterEach(teardownStore);

  it("fills the cards, the sub-line and the footer", () => {
    setupStore([
      makeEntry({ tags: ["t-alpha", "t-beta"], category: "risk", progress: 20 }),
      makeEntry({ tags: [], date: "2026-07-27", progress: 100 }),
      makeEntry({ tags: ["t-gone"], category: "plan", date: "2026-07-27", progress: 0 }),
      makeEntry({ tags: ["t-alpha"], date: "2026-07-20" }),
    ]);
    render(<WeeklyMatrix />);
    expect(within(card("本周条目")).getByText("4")).toBeInTheDocument();
    expect(within(card("本周条目")).getByText("W31 周报")).toBeInTheDocument();
    expect(within(card("活跃天数")).getByText("2")).toBeInTheDocument();
    expect(within(card("整体进度")).getByText("40%")).toBeInTheDocument();
    expect(within(card("高优事项")).getByText("2")).toBeInTheDocument();
    expect(within(card("高优事项")).getByText("需关注")).toBeInTheDocument();
    expect(screen.getByText("2026-07-27 ~ 2026-08-02 · 4 个项目 · 4 条记录")).toBeInTheDocument();
    expect(
      screen
        .getAllByRole("row")
        .slice(1)
        .map((r) => r.querySelector("td")?.textContent),
    ).toEqual(["未分类", "Alpha", "Beta", "t-gone"]);
    expect(screen.getByText("2 个待关注风险")).toBeInTheDocument();
  });

  it("names the week that is shown and keeps this week's progress", () => {
    setupStore([makeEntry({ date: "2026-12-29", progress: 10 }), makeEntry({ progress: 90 })], {
      selectedDateRange: { start: "2026-12-28", end: "2027-01-03" },
    });
    render(<WeeklyMatrix />);
    expect(screen.getByText("W53 周报")).toBeInTheDocument();
    expect(within(card("整体进度")).getByText("90%")).toBeInTheDocument();
  });

  it("shows the empty state without a footer", () => {
    setupStore([makeEntry({ date: "2026-07-26" })]);
    render(<WeeklyMatrix />);
    expect(screen.getByText("本周还没有工作记录")).toBeInTheDocument();
    expect(screen.queryByText(/个待关注风险/)).not.toBeInTheDocument();
    expect(screen.getByText("无阻塞")).toBeInTheDocument();
  });

  it("folds a busy cell, unfolds it on click and deletes from every row", async () => {
    const five = Array.from({ length: 5 }, (_, i) =>
      makeEntry({ id: `f${i}`, tags: ["t-alpha"], content: i === 0 ? "字".repeat(41) : `第${i}条` }),
    );
    setupStore([...five, makeEntry({ id: "shared", tags: ["t-alpha", "t-beta"], category: "plan", content: "共享" })]);
    const user = userEvent.setup();
    render(<WeeklyMatrix />);
    const alpha = cell("Alpha 本周进展");
    expect(within(alpha).getByText(`${"字".repeat(40)}…`)).toBeInTheDocument();
    expect(within(alpha).getByText("+2 条，点击展开")).toBeInTheDocument();
    await user.click(alpha);
    expect(within(alpha).getAllByRole("button", { name: "删除" })).toHaveLength(5);
    expect(within(alpha).getByText("字".repeat(41))).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "全部收缩" }));
    expect(cell("Alpha 本周进展")).toHaveAttribute("aria-expanded", "false");

    await user.click(screen.getByRole("button", { name: "全部展开" }));
    expect(cell("Beta 下周计划")).toHaveAttribute("aria-expanded", "true");
    await user.click(within(cell("Beta 下周计划")).getByRole("button", { name: "删除" }));
    expect(storedEntry("shared")).toBeUndefined();
    expect(screen.queryByText("共享")).not.toBeInTheDocument();
    // The click on "删除" does not fold the cell; the Beta row is gone with its only entry.
    expect(cell("Alpha 本周进展")).toHaveAttribute("aria-expanded", "true");
    expect(screen.queryByText("Beta")).not.toBeInTheDocument();
  });

  it("opens the quick-entry dialog", async () => {
    setupStore([]);
    const user = userEvent.setup();
    render(<WeeklyMatrix />);
    await user.click(screen.getByRole("button", { name: "添加条目" }));
    expect(useAppStore.getState().quickEntryOpen).toBe(true);
  });

  it("renders odd records as the store's repair step leaves them", () => {
    const odd = [
      { ...makeEntry(), tags: undefined },
      { ...makeEntry(), category: "idea", progress: -20 },
      { ...makeEntry(), content: undefined, tags: "t-alpha" },
    ];
    setupStore(repairList(odd, repairEntry));
    render(<WeeklyMatrix />);
    expect(within(cell("未分类 本周进展")).getAllByText(/./).length).toBeGreaterThan(0);
    expect(screen.getByText("2026-07-27 ~ 2026-08-02 · 1 个项目 · 3 条记录")).toBeInTheDocument();
  });

  it("renders a week of many projects a page of rows at a time as its end comes into view", () => {
    const view = stubIntersection();
    setupStore(Array.from({ length: ROW_PAGE + 6 }, (_, i) => makeEntry({ tags: [`p-${i}`] })));
    render(<WeeklyMatrix />);
    const rows = () => screen.getAllByRole("row").length - 1;
    expect(rows()).toBe(ROW_PAGE);
    // The counts describe the whole week from the start.
    expect(
      screen.getByText(`2026-07-27 ~ 2026-08-02 · ${ROW_PAGE + 6} 个项目 · ${ROW_PAGE + 6} 条记录`),
    ).toBeInTheDocument();
    view.inView();
    expect(rows()).toBe(ROW_PAGE + 6);
    expect(view.observed()).toBe(0);
  });
});
