// The stored lists the tests of the record modules start from, and a clean
// local storage with a fixed clock around each test.
import { afterEach, beforeEach, vi } from "vitest";

export const get = (k: string) => localStorage.getItem(k);
export const put = (k: string, v: unknown) => localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
export const parsed = (k: string) => JSON.parse(get(k) ?? "null") as unknown;

export const oldEntry = {
  id: "a",
  content: "x",
  tags: [],
  category: "plan",
  progress: 0,
  priority: "normal",
  date: "2026-07-27",
  createdAt: 111,
  order: 0,
};
export const oldTag = { id: "t", name: "T", color: "#000000", categoryId: "cat-1", createdAt: 222 };
export const oldCategory = { id: "c", name: "C", order: 1, createdAt: 0 };

export function keys(): string[] {
  return Object.keys(localStorage).sort();
}

export function cleanStorageEachTest(): void {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 6, 29, 10, 0));
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
}
