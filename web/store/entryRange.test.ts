import { beforeEach, describe, expect, it } from "vitest";
import { entriesInRange } from "./entryRange";
import { resetEntryOrderCache } from "./entryOrder";
import { entryOf } from "./entryFixture";
import type { Entry } from "./types";

let seq = 0;
const entry = (date: string, createdAt: number): Entry =>
  entryOf({ id: `r-${++seq}`, content: `记录 ${seq}`, date, createdAt, updatedAt: createdAt });

const plain = (list: readonly Entry[], start: string, end: string) =>
  list.filter((e) => e.date >= start && e.date <= end);

// A list out of date order, with days and times that tie: a day form under an
// earlier day puts that day's entry in front, and sync appends what it brings.
const base = [
  entry("2026-07-29", 50),
  entry("2026-07-27", 60),
  entry("2026-07-29", 40),
  entry("2026-07-20", 10),
  entry("2026-07-28", 40),
  entry("2026-07-29", 40),
  entry("2026-08-03", 70),
  entry("2026-07-26", 5),
];

const RANGES: [string, string][] = [
  ["2026-07-27", "2026-08-02"],
  ["2026-07-29", "2026-07-29"],
  ["2026-07-20", "2026-07-26"],
  ["2026-05-01", "2026-12-31"],
  ["2026-09-01", "2026-09-07"],
  ["2026-08-02", "2026-07-27"],
  ["", "2026-07-27"],
];

describe("entries of a range in list order", () => {
  beforeEach(() => resetEntryOrderCache());

  it.each(RANGES)("%s ~ %s: the same entries, in the same order, as a pass over the list", (start, end) => {
    expect(entriesInRange(base, start, end)).toEqual(plain(base, start, end));
  });

  const edits: [string, (list: Entry[]) => Entry[]][] = [
    ["an entry added in front for an earlier day", (l) => [entry("2026-07-27", 90), ...l]],
    ["an entry moved to another day", (l) => l.map((e, i) => (i === 2 ? { ...e, date: "2026-07-21" } : e))],
    ["an entry's text edited", (l) => l.map((e, i) => (i === 4 ? { ...e, content: "改过" } : e))],
    ["an entry deleted", (l) => l.filter((_, i) => i !== 1)],
    ["entries merged at the end", (l) => [...l, entry("2026-07-28", 45), entry("2026-07-31", 1)]],
  ];

  it.each(edits)("after %s, every range follows the new list", (_name, edit) => {
    for (const [start, end] of RANGES) entriesInRange(base, start, end);
    const next = edit(base);
    for (const [start, end] of RANGES) expect(entriesInRange(next, start, end)).toEqual(plain(next, start, end));
  });

  it("answers the same list again for the same range and list", () => {
    const first = entriesInRange(base, "2026-07-27", "2026-08-02");
    expect(entriesInRange(base, "2026-07-27", "2026-08-02")).toBe(first);
  });
});
