import { afterEach, describe, expect, it, vi } from "vitest";
import type { Entry, Tag } from "../../store/types";
import { buildMatrixRows, matrixCounts, NONE_ROW } from "./matrix";
import { cleanEntries, cut } from "./records";
import { dotColor, excerpt, formatWeekSpan, limitCards, progressColor, shownEntries, sortedDays } from "./timeline";
import { popoverPlacement, stagedTags, toggleStaged } from "../../shared/lib/tagChoice";
import { barScale, dailyOutput, dayCounts, heatmapCells } from "./statsFigures";
import { groupByDate, todayString } from "../../store/dates";

let seq = 0;
const entry = (over: Partial<Entry>): Entry => ({
  id: `e${++seq}`,
  content: "x",
  tags: [],
  category: "progress",
  progress: 0,
  priority: "normal",
  date: "2026-07-28",
  createdAt: seq,
  updatedAt: seq,
  order: 0,
  ...over,
});
const tag = (id: string, createdAt: number, color = "#ef4444"): Tag => ({ id, name: `T${id}`, color, categoryId: "cat-1", createdAt });

const week = { start: "2026-07-27", end: "2026-08-02" };

describe("matrix rows and counts", () => {
  const tags = [tag("b", 20), tag("a", 10), tag("idle", 5)];

  it("places entries by tag and category, untagged first and stray ids last", () => {
    const entries = [
      entry({ id: "both", tags: ["a", "b"], category: "risk", date: "2026-07-27" }),
      entry({ id: "none", tags: [], date: "2026-07-27" }),
      entry({ id: "stray", tags: ["gone"], category: "plan", date: "2026-08-02" }),
      entry({ id: "outside", tags: ["a"], date: "2026-08-03" }),
    ];
    const rows = buildMatrixRows(entries, tags, week, 1e12);
    expect(rows.map((r) => [r.tagId, r.tagName, r.tagColor])).toEqual([
      [NONE_ROW, "未分类", "#94a3b8"],
      ["a", "Ta", "#ef4444"],
      ["b", "Tb", "#ef4444"],
      ["gone", "gone", "#94a3b8"],
    ]);
    expect(rows[1].cells.risk.map((e) => e.id)).toEqual(["both"]);
    expect(rows[3].cells.plan.map((e) => e.id)).toEqual(["stray"]);
    expect(matrixCounts(rows, entries, week)).toEqual({ rowCount: 4, entryCount: 4, riskCount: 2, activeDays: 2 });
  });

  it("keeps the store's order inside a cell and the tag order on equal times", () => {
    const same = [tag("p", 7), tag("q", 7)];
    const entries = [entry({ id: "new", tags: ["q", "p"] }), entry({ id: "old", tags: ["q"] })];
    const rows = buildMatrixRows(entries, same, week);
    expect(rows.map((r) => r.tagId)).toEqual(["p", "q"]);
    expect(rows[1].cells.progress.map((e) => e.id)).toEqual(["new", "old"]);
  });

  it("shows nothing for a week without entries", () => {
    const rows = buildMatrixRows([entry({ date: "2026-07-26" })], tags, week);
    expect(rows).toEqual([]);
    expect(matrixCounts(rows, [], week)).toEqual({ rowCount: 0, entryCount: 0, riskCount: 0, activeDays: 0 });
  });

  it("copes with odd records", () => {
    const odd = [
      { ...entry({}), tags: undefined },
      { ...entry({ tags: ["a", "a", 3] as unknown as string[] }), category: "idea", progress: 250 },
      { ...entry({}), content: null },
    ] as unknown as Entry[];
    const cleanedList = cleanEntries(odd);
    expect(cleanedList.map((e) => [e.tags, e.category, e.progress, e.content])).toEqual([
      [[], "progress", 0, "x"],
      [["a"], "progress", 100, "x"],
      [[], "progress", 0, ""],
    ]);
    const rows = buildMatrixRows(cleanedList, [tag("a", 1, "red; background:url(x)")], week);
    expect(rows.map((r) => [r.tagId, r.tagColor, r.cells.progress.length])).toEqual([
      [NONE_ROW, "#94a3b8", 2],
      ["a", "#94a3b8", 1],
    ]);
  });

  it("leaves a well-formed record untouched", () => {
    const e = entry({ tags: ["a"] });
    expect(cleanEntries([e])[0]).toBe(e);
  });
});

describe("text cuts count UTF-16 code units", () => {
  const units = (n: number) => "字".repeat(n);

  it.each([
    [40, 40, false],
    [41, 40, true],
    [140, 140, false],
    [141, 140, true],
  ])("a %i-unit text cut at %i", (length, at, cutOff) => {
    const out = cut(units(length), at);
    expect(out).toBe(cutOff ? `${units(at)}…` : units(length));
  });

  it("counts an emoji as two units", () => {
    expect(cut("😀".repeat(20), 40)).toBe("😀".repeat(20));
    expect(cut(`${"😀".repeat(20)}a`, 40)).toBe(`${"😀".repeat(20)}…`);
  });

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
      kind === "whole" ? text : kind === "head" ? `${text.slice(0, 120)}…` : `${text.slice(0, 40)}…${text.slice(40, 160)}…`;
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
  ])("progress %i", (value, colour) => expect(progressColor(value)).toBe(colour));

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

  it("keeps to the current week while no range is chosen", () => {
    const list = [entry({ id: "now", date: "2026-07-30" }), entry({ id: "before", date: "2026-07-20" })];
    expect(shownEntries(list, null, week).map((e) => e.id)).toEqual(["now"]);
    expect(shownEntries(list, { start: "2026-07-20", end: "2026-07-26" }, week).map((e) => e.id)).toEqual(["now", "before"]);
  });

  it("lists days newest first and the newest entry of a day first", () => {
    const list = [entry({ id: "a", date: "2026-07-28", createdAt: 1 }), entry({ id: "b", date: "2026-07-30" }), entry({ id: "c", date: "2026-07-28", createdAt: 9 })];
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
    [Infinity, [[3, true], [4, true], [2, true]]],
    [7, [[3, true], [4, true]]],
    [5, [[3, true], [2, false]]],
    [0, []],
  ])("at most %s cards", (max, shape) => {
    expect(limitCards(days, max).map((g) => [g.entries.length, g.complete])).toEqual(shape);
  });
});

describe("tag picker staging", () => {
  it("keeps the committed order, drops unticked ids and appends new ones in ticking order", () => {
    let staged = ["gone", "a", "b"];
    for (const id of ["a", "d", "c", "a"]) staged = toggleStaged(staged, id);
    expect(staged).toEqual(["gone", "b", "d", "c", "a"]);
  });

  it("lists staged tags in the store's order", () => {
    const tags = [tag("old", 1), tag("mid", 2), tag("new", 3)];
    expect(stagedTags(tags, ["new", "gone", "old"]).map((t) => t.id)).toEqual(["old", "new"]);
  });

  it.each([
    ["room to the right", 100, 1920, 0, 440],
    ["near the right edge", 1700, 1920, -228, 440],
    ["in the 400 px panel", 24, 400, -16, 384],
    ["trigger far right in the panel", 300, 400, -292, 384],
  ])("popover %s", (_name, left, viewport, offset, width) => {
    const p = popoverPlacement(left, viewport);
    expect(p).toEqual({ left: offset, width });
    expect(left + p.left).toBeGreaterThanOrEqual(8);
    expect(left + p.left + p.width).toBeLessThanOrEqual(viewport - 8);
  });
});

describe("statistics helpers", () => {
  afterEach(() => {
    vi.useRealTimers();
    delete process.env.TZ;
  });

  it.each([
    [0, "0"],
    [7, "1.4"],
    [10, "2.0"],
  ])("daily output of %i entries", (n, out) => expect(dailyOutput(n)).toBe(out));

  it("scales bars to the largest count, at least 1", () => {
    expect(barScale([])).toBe(1);
    expect(barScale([{ name: "a", color: "#000000", count: 4 }, { name: "b", color: "#000000", count: 2 }])).toBe(4);
  });

  // 2026-07-30 00:30 in Shanghai is still 2026-07-29 in UTC; 23:30 in Los Angeles is already the 31st in UTC.
  it.each([
    ["Asia/Shanghai", "2026-07-29T16:30:00Z", "2026-07-30"],
    ["America/Los_Angeles", "2026-07-31T06:30:00Z", "2026-07-30"],
  ])("heat map cells in %s", (zone, instant, today) => {
    process.env.TZ = zone;
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(instant));
    expect(todayString()).toBe(today);
    const list = [
      ...Array.from({ length: 8 }, () => entry({ date: today })),
      entry({ date: "2026-05-08" }), // 83 days back
      entry({ date: "2026-05-07" }), // 84 days back
      entry({ date: "2026-07-31" }), // tomorrow
    ];
    const cells = heatmapCells(dayCounts(list), todayString());
    expect(cells).toHaveLength(84);
    expect(cells[0]).toEqual({ date: "2026-05-08", count: 1, level: 1 });
    expect(cells[83]).toEqual({ date: today, count: 8, level: 5 });
    expect(cells.filter((c) => c.count > 0)).toHaveLength(2);
  });
});
