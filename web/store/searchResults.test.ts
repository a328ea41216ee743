import { beforeEach, describe, expect, it } from "vitest";
import { searchResults, resetSearchResults } from "./searchResults";
import { compareEntries, resetEntryOrderCache } from "./entryOrder";
import { matchesLowered } from "./search";
import type { Entry, Tag } from "./types";

let seq = 0;
const entry = (content: string, date: string, tags: string[] = []): Entry => ({
  id: `s-${++seq}`,
  content,
  tags,
  category: "progress",
  progress: 0,
  priority: "normal",
  date,
  createdAt: 1000 - seq,
  updatedAt: 1000 - seq,
  order: 0,
});

const TAGS: Tag[] = [
  { id: "t1", name: "Alpha", color: "#ef4444", categoryId: "c", createdAt: 1 },
  { id: "t2", name: "行政", color: "#10b981", categoryId: "c", createdAt: 2 },
];

const LIST = [
  entry("会议纪要已发出", "2026-07-29", ["t2"]),
  entry("准备会议材料，纪要待写", "2026-07-28"),
  entry("review the vendor quote", "2026-06-30", ["t1"]),
  entry("Weekly sync with alpha team", "2026-07-29"),
  entry("整理档案 [a.b]*", "2026-05-02", ["t1", "t2"]),
  entry("", "2026-07-01"),
];

// What the search promises, written plainly: every entry whose text, tag
// names and date hold the trimmed query in order, ignoring case, in date order.
function plain(list: readonly Entry[], tags: readonly Tag[], query: string): Entry[] {
  const q = query.trim();
  if (q === "") return [];
  const names = new Map(tags.map((t) => [t.id, t.name]));
  return [...list]
    .sort(compareEntries)
    .filter((e) =>
      matchesLowered(
        `${e.content} ${e.tags.map((id) => names.get(id) ?? "").join(" ")} ${e.date}`.toLowerCase(),
        q.toLowerCase(),
      ),
    );
}

describe("search results kept per query", () => {
  beforeEach(() => {
    resetEntryOrderCache();
    resetSearchResults();
  });

  // Typed on, typed back, retyped, and spaces around: each step against the plain search.
  it.each([
    ["typing on and back", ["会", "会议", "会议纪", "会议纪要", "会议纪", "会议", "会", ""]],
    ["a tag name, then more of the text", ["a", "al", "alp", "alpha", "alpha t", "alpha te"]],
    ["a date, then another month", ["2026", "2026-0", "2026-07", "2026-06", "2026-0", "2026-05"]],
    ["brackets and stars", ["[", "[a", "[a.", "[a.b]*", "a*"]],
    ["spaces and case", [" Re", "REV", "rev ", "   ", "view", "REVIEWS"]],
  ])("%s", (_name, steps) => {
    for (const q of steps) expect(searchResults(LIST, TAGS, q)).toEqual(plain(LIST, TAGS, q));
  });

  const edits: [string, (l: Entry[]) => Entry[], (t: Tag[]) => Tag[]][] = [
    ["a new entry that matches", (l) => [entry("会议纪要第二版", "2026-07-30"), ...l], (t) => t],
    ["an entry's text edited away", (l) => l.map((e, i) => (i === 0 ? { ...e, content: "已归档" } : e)), (t) => t],
    ["an entry deleted", (l) => l.slice(1), (t) => t],
    ["a tag renamed", (l) => l, (t) => t.map((x) => (x.id === "t2" ? { ...x, name: "会议组" } : x))],
  ];

  it.each(edits)("after %s, the kept queries answer for the new records", (_name, editList, editTags) => {
    const queries = ["会", "会议", "会议纪", "会议纪要", "alpha", "会议组"];
    for (const q of queries) searchResults(LIST, TAGS, q);
    const list = editList(LIST);
    const tags = editTags(TAGS);
    for (const q of queries) expect(searchResults(list, tags, q)).toEqual(plain(list, tags, q));
  });

  it("answers the same list for the same query and records", () => {
    const hits = searchResults(LIST, TAGS, "会议");
    searchResults(LIST, TAGS, "会议纪");
    expect(searchResults(LIST, TAGS, " 会议 ")).toBe(hits);
  });
});
