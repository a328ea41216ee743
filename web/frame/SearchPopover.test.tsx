import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetAppStoreForTests, useAppStore } from "../store/appStore";
import type { Entry } from "../store/types";
import { SEARCH_PAGE_ROWS, SearchPopover } from "./SearchPopover";

function entry(i: number): Entry {
  return {
    id: `e${i}`,
    content: `周会纪要 ${i}`,
    tags: [],
    category: "progress",
    progress: 0,
    priority: "normal",
    date: "2026-07-27",
    createdAt: i,
    updatedAt: i,
    order: 0,
  };
}

// Two pages and a half of results.
const TOTAL = Math.floor(2.5 * SEARCH_PAGE_ROWS);

describe("SearchPopover over many results", () => {
  beforeEach(() => {
    localStorage.clear();
    resetAppStoreForTests();
    useAppStore.setState({ entries: Array.from({ length: TOTAL }, (_, i) => entry(i)) });
  });
  afterEach(cleanup);

  it("counts every result, paints a page and paints more as the list scrolls", () => {
    const { container } = render(<SearchPopover />);
    act(() => useAppStore.getState().setSearchOpen(true, null));
    act(() => useAppStore.getState().setSearchQuery("纪要"));
    expect(screen.getByText(`${TOTAL} 条`)).toBeInTheDocument();
    const rows = () => container.querySelectorAll(".search-row").length;
    expect(rows()).toBe(SEARCH_PAGE_ROWS);

    const list = container.querySelector(".search-list")!;
    fireEvent.scroll(list);
    expect(rows()).toBe(2 * SEARCH_PAGE_ROWS);
    fireEvent.scroll(list);
    fireEvent.scroll(list);
    expect(rows()).toBe(TOTAL);

    // A new query starts from the first page again.
    act(() => useAppStore.getState().setSearchQuery("纪要 1"));
    expect(rows()).toBeLessThanOrEqual(SEARCH_PAGE_ROWS);
  });
});
