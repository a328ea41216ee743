import { describe, expect, it } from "vitest";
import type { Entry } from "../../store/types";
import { groupByDate } from "../../store/dates";
import { dotColor, excerpt, formatWeekSpan, limitCards, completionColor, shownEntries, sortedDays } from "./timeline";
import { entry, week } from "./recordFixtures";

describe("timeline excerpts count UTF-16 code units", () => {
  it.each([
    ["no heading, 160 units", undefined, 160, "whole"],
    ["no heading, 161 units", undefined, 161, "split"],
    ["no heading, 200 units", undefined, 200, "split"],
    ["heading, 120 units", "H", 120, "whole"],
    ["heading, 121 units", "H", 121, "head"],
    ["heading, 161 units", "H", 161, "head"],
  ])("timeline excerpt: %s", (_name, heading, length, kind) => {
    const text = Array.from({ length }, (_, i) => String.fromCharCode(0x4e00 + i)).join("");
    const out = excerpt(text, heading);
    const expected =
      kind === "whole"
        ? text
        : kind === "head"
          ? `${text.slice(0, 120)}…`
          : `${text.slice(0, 40)}…${text.slice(40, 160)}…`;
    expect(out).toEqual({ text: expected, long: kind !== "whole" });
  });
});

describe("progress and dot colours", () => {
  it.each([
    [0, "var(--text-muted)"],
    [49, "var(--text-muted)"],
    [50, "var(--warning)"],
    [99, "var(--warning)"],
    [100, "var(--success)"],
  ])("progress %i", (value, colour) => expect(completionColor(value)).toBe(colour));

  it.each([
    ["risk", 100, "var(--danger)"],
    ["risk", 0, "var(--danger)"],
    ["plan", 100, "var(--success)"],
    ["plan", 60, "var(--text-muted)"],
    ["progress", 100, "var(--success)"],
    ["progress", 60, "var(--warning)"],
  ] as const)("dot of %s at %i", (category, value, colour) => expect(dotColor(category, value)).toBe(colour));
});

describe("timeline helpers", () => {
  it.each([
    ["2026-07-27", "2026-08-02", "7月27日 ~ 8月2日"],
    ["2026-12-28", "2027-01-03", "12月28日 ~ 1月3日"],
  ])("week span %s", (s, e, label) => expect(formatWeekSpan(s, e)).toBe(label));

  it.each([
    ["the shown week", null, week, ["now", "now-b"]],
    ["the shown week and a tag", "b", week, ["now-b"]],
    ["an earlier week", null, { start: "2026-07-20", end: "2026-07-26" }, ["before", "before-ab"]],
    ["an earlier week and a tag twice on one entry", "a", { start: "2026-07-20", end: "2026-07-26" }, ["before-ab"]],
    ["a tag nobody carries", "z", week, []],
  ])("shows %s", (_name, tagId, shown, ids) => {
    const sorted = [
      entry({ id: "next", date: "2026-08-03" }),
      entry({ id: "now", date: "2026-07-30" }),
      entry({ id: "now-b", date: "2026-07-27", tags: ["b"] }),
      entry({ id: "before", date: "2026-07-26" }),
      entry({ id: "before-ab", date: "2026-07-20", tags: ["a", "b", "a"] }),
      entry({ id: "old", date: "2026-07-19", tags: ["a"] }),
    ];
    expect(shownEntries(sorted, tagId, shown).map((e) => e.id)).toEqual(ids);
  });

  it("lists days newest first and the newest entry of a day first", () => {
    const list = [
      entry({ id: "a", date: "2026-07-28", createdAt: 1 }),
      entry({ id: "b", date: "2026-07-30" }),
      entry({ id: "c", date: "2026-07-28", createdAt: 9 }),
    ];
    expect(sortedDays(groupByDate(list)).map(([d, es]) => [d, es.map((e) => e.id)])).toEqual([
      ["2026-07-30", ["b"]],
      ["2026-07-28", ["c", "a"]],
    ]);
  });
});

describe("first paint of a long week", () => {
  const day = (date: string, n: number): [string, Entry[]] => [date, Array.from({ length: n }, () => entry({ date }))];
  const days = [day("2026-07-30", 3), day("2026-07-29", 4), day("2026-07-28", 2)];

  it.each([
    [
      Infinity,
      [
        [3, true],
        [4, true],
        [2, true],
      ],
    ],
    [
      7,
      [
        [3, true],
        [4, true],
      ],
    ],
    [
      5,
      [
        [3, true],
        [2, false],
      ],
    ],
    [0, []],
  ])("at most %s cards", (max, shape) => {
    expect(limitCards(days, max).map((g) => [g.entries.length, g.complete])).toEqual(shape);
  });
});
