import { afterEach, describe, expect, it } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useAppStore } from "../../store/appStore";
import { CARD_PAGE, TimelineView } from "./TimelineView";
import { makeEntry, refuseWrites, setupStore, stubIntersection, teardownStore } from "../../store/testing";

const group = (date: string) => screen.getByRole("region", { name: date });

describe("TimelineView", () => {
  afterEach(teardownStore);

  it("groups this week by day, newest first, and steps between weeks", async () => {
    setupStore([
      makeEntry({ content: "周一的事", date: "2026-07-27" }),
      makeEntry({ content: "今天的事", date: "2026-07-29" }),
      makeEntry({ content: "上周的事", date: "2026-07-22" }),
    ]);
    const user = userEvent.setup();
    render(<TimelineView />);
    expect(screen.getAllByRole("region").map((r) => r.getAttribute("aria-label"))).toEqual([
      "2026-07-29",
      "2026-07-27",
    ]);
    expect(within(group("2026-07-29")).getByText("周三 · 今天")).toBeInTheDocument();
    expect(within(group("2026-07-27")).getByText("27")).toBeInTheDocument();
    expect(screen.getByText("共 2 条记录")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "本周" })).not.toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "前一周" }));
    expect(screen.getByText("7月20日 ~ 7月26日")).toBeInTheDocument();
    expect(screen.getByText("上周的事")).toBeInTheDocument();
    expect(useAppStore.getState().selectedDateRange).toEqual({ start: "2026-07-20", end: "2026-07-26" });
    await user.click(screen.getByRole("button", { name: "后一周" }));
    expect(screen.queryByRole("button", { name: "本周" })).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "后一周" }));
    expect(screen.getByText("暂无记录")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "本周" }));
    expect(useAppStore.getState().selectedDateRange).toBeNull();
  });

  it("adds an entry to the day of the form, under the tag filter", async () => {
    setupStore(
      [
        makeEntry({ content: "周一的事", date: "2026-07-27", tags: ["t-alpha"] }),
        makeEntry({ date: "2026-07-29", tags: ["t-alpha"] }),
      ],
      {
        selectedTagId: "t-alpha",
      },
    );
    const user = userEvent.setup();
    render(<TimelineView />);
    expect(screen.getByRole("heading", { name: "Alpha · 工作记录" })).toBeInTheDocument();
    await user.click(within(group("2026-07-29")).getByRole("button", { name: "+ 添加记录" }));
    await user.click(within(group("2026-07-27")).getByRole("button", { name: "+ 添加记录" }));
    // Only one day's form is open.
    expect(within(group("2026-07-29")).queryByRole("textbox")).not.toBeInTheDocument();
    const monday = group("2026-07-27");
    expect(within(monday).getByRole("button", { name: "1 个标签" })).toBeInTheDocument();
    const save = within(monday).getByRole("button", { name: "保存" });
    await user.type(within(monday).getByRole("textbox", { name: "内容" }), "   ");
    expect(save).toBeDisabled();
    await user.click(within(monday).getByRole("radio", { name: "风险/问题" }));
    await user.type(within(monday).getByRole("textbox", { name: "内容" }), "新的风险  ");
    await user.click(save);
    expect(useAppStore.getState().entries[0]).toMatchObject({
      content: "新的风险",
      date: "2026-07-27",
      category: "risk",
      tags: ["t-alpha"],
      progress: 0,
    });
    expect(within(group("2026-07-27")).queryByRole("textbox")).not.toBeInTheDocument();
    expect(
      within(group("2026-07-27"))
        .getAllByText(/新的风险|周一的事/)
        .map((e) => e.textContent),
    ).toEqual(["新的风险", "周一的事"]);
  });

  it("keeps the day's form and what was typed when storage refuses the entry", async () => {
    setupStore([makeEntry({ date: "2026-07-29" })]);
    const user = userEvent.setup();
    render(<TimelineView />);
    const day = group("2026-07-29");
    await user.click(within(day).getByRole("button", { name: "+ 添加记录" }));
    await user.type(within(day).getByRole("textbox", { name: "内容" }), "存不下");
    refuseWrites();
    await user.click(within(day).getByRole("button", { name: "保存" }));
    expect(within(group("2026-07-29")).getByRole("textbox", { name: "内容" })).toHaveValue("存不下");
    expect(useAppStore.getState().entries).toHaveLength(1);
  });

  it("shows the empty state for a deleted filter tag", () => {
    setupStore([makeEntry()], { selectedTagId: "t-deleted" });
    render(<TimelineView />);
    expect(screen.getByRole("heading", { name: "时间线" })).toBeInTheDocument();
    expect(screen.getByText("暂无记录")).toBeInTheDocument();
  });

  it("renders every card of a long week", async () => {
    setupStore(
      Array.from({ length: 45 }, (_, i) =>
        makeEntry({ content: `条目${i}`, date: i % 2 ? "2026-07-28" : "2026-07-29" }),
      ),
    );
    render(<TimelineView />);
    expect(await screen.findByText("条目43")).toBeInTheDocument();
    expect(document.querySelectorAll(".tl-item")).toHaveLength(45);
    expect(screen.getAllByRole("button", { name: "+ 添加记录" })).toHaveLength(2);
  });

  it("renders a long week a page of cards at a time as its end comes into view", () => {
    const view = stubIntersection();
    const count = CARD_PAGE + 5;
    setupStore(
      Array.from({ length: count }, (_, i) =>
        makeEntry({ content: `条目${i}`, date: i < CARD_PAGE - 10 ? "2026-07-29" : "2026-07-28" }),
      ),
    );
    render(<TimelineView />);
    const cards = () => document.querySelectorAll(".tl-item").length;
    expect(cards()).toBe(CARD_PAGE);
    // A day shows its add button only once all of its cards are there.
    expect(within(group("2026-07-29")).getByRole("button", { name: "+ 添加记录" })).toBeInTheDocument();
    expect(within(group("2026-07-28")).queryByRole("button", { name: "+ 添加记录" })).not.toBeInTheDocument();
    view.inView();
    expect(cards()).toBe(count);
    expect(screen.getByText(`条目${count - 1}`)).toBeInTheDocument();
    expect(screen.getAllByRole("button", { name: "+ 添加记录" })).toHaveLength(2);
    expect(view.observed()).toBe(0);
  });
});
