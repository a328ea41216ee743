// An entry for a test: the fields it names, the plainest values elsewhere.
import type { Entry } from "./types";

export function entryOf(over: Partial<Entry> & Pick<Entry, "id">): Entry {
  return {
    content: "",
    tags: [],
    category: "progress",
    progress: 0,
    priority: "normal",
    date: "2026-07-22",
    createdAt: 0,
    updatedAt: 0,
    order: 0,
    ...over,
  };
}
