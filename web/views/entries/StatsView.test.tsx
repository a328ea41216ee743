import { afterEach, describe, expect, it } from "vitest";
import { render, screen, within } from "@testing-library/react";
import type { Tag } from "../../store/types";
import { StatsView } from "./StatsView";
import { makeEntry, setupStore, TAGS, teardownStore } from "../../store/testing";

const card = (label: string) => screen.getByText(label).closest(".stat-card") as HTMLElement;

describe("StatsView", () => {
  afterEach(teardownStore);

  it("summarises an empty week and still shows older days", () => {
    setupStore([makeEntry({ date: "2026-07-10" }), makeEntry({ date: "2026-07-10" })]);
    render(<StatsView />);
    expect(within(card("本周记录")).getByText("0")).toBeInTheDocument();
    expect(within(card("活跃天数")).getByText("0")).toBeInTheDocument();
    expect(within(card("总记录数")).getByText("2")).toBeInTheDocument();
    expect(within(card("日均产出")).getByText("0")).toBeInTheDocument();
    expect(screen.getByText("本周暂无数据")).toBeInTheDocument();
    expect(screen.getByTitle("2026-07-10: 2 条")).toHaveAttribute("data-level", "2");
    expect(screen.getAllByRole("listitem")).toHaveLength(84);
  });

  it("counts the week and ranks at most eight tags", () => {
    const many: Tag[] = Array.from({ length: 10 }, (_, i) => ({
      id: `m${i}`,
      name: `标签${i}`,
      color: "#6366f1",
      categoryId: "cat-1",
      createdAt: i,
    }));
    const entries = [
      ...Array.from({ length: 8 }, () => makeEntry({ date: "2026-07-29", tags: ["m9"] })),
      ...many.slice(0, 9).map((t) => makeEntry({ date: "2026-07-28", tags: [t.id] })),
    ];
    setupStore(entries, { tags: [...TAGS, ...many] });
    render(<StatsView />);
    expect(within(card("本周记录")).getByText("17")).toBeInTheDocument();
    expect(within(card("日均产出")).getByText("3.4")).toBeInTheDocument();
    expect(within(card("活跃天数")).getByText("2")).toBeInTheDocument();
    const bars = document.querySelectorAll(".tag-bar");
    expect(bars).toHaveLength(8);
    expect(bars[0].querySelector(".tag-bar-lbl")?.textContent).toBe("标签9");
    expect((bars[0].querySelector(".tag-bar-fl") as HTMLElement).style.width).toBe("100%");
    expect((bars[1].querySelector(".tag-bar-fl") as HTMLElement).style.width).toBe("12.5%");
    expect(screen.getByTitle("2026-07-29: 8 条")).toHaveAttribute("data-level", "5");
  });
});
