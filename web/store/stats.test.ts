import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildReportData, computeWeekStats } from "./stats";
import { entryOf } from "./entryFixture";
import { ZONES, withTimeZone } from "./testZones";
import type { Entry, Tag } from "./types";

// Wednesday 2026-07-29: the current week is 2026-07-27 .. 2026-08-02.
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 6, 29, 10, 0));
});
afterEach(() => {
  vi.useRealTimers();
});

let seq = 0;
function entry(over: Partial<Entry>): Entry {
  seq++;
  return entryOf({ id: `e${seq}`, content: `c${seq}`, date: "2026-07-29", createdAt: seq, ...over });
}
const tags: Tag[] = ["a", "b", "c", "d", "e", "f", "g"].map((id, i) => ({
  id,
  name: id.toUpperCase(),
  color: `#00000${i}`,
  categoryId: "cat-1",
  createdAt: i,
}));

describe("computeWeekStats", () => {
  it("gives zeros and no busiest day for a week without entries", () => {
    const stats = computeWeekStats([entry({ date: "2026-07-26" }), entry({ date: "2026-08-03" })], tags);
    expect(stats).toEqual({
      totalEntries: 0,
      overallProgress: 0,
      completedCount: 0,
      inProgressCount: 0,
      importantCount: 0,
      riskCount: 0,
      topTags: [],
      busiestDay: null,
      tagDistribution: [],
    });
    expect(JSON.stringify(stats)).toContain('"busiestDay":null');
  });

  it.each([
    [[0, 5], 3],
    [[0, 0, 1], 0],
    [[50, 51], 51],
    [[100, 0], 50],
    [[33, 33, 34], 33],
    [[100, 100, 1], 67],
  ])("rounds the mean of %j to %i", (values, expected) => {
    expect(
      computeWeekStats(
        values.map((progress) => entry({ progress })),
        tags,
      ).overallProgress,
    ).toBe(expected);
  });

  it("counts completed, in progress, important and risk entries; week ends are included", () => {
    const list = [
      entry({ progress: 100, date: "2026-07-27" }),
      entry({ progress: 0, priority: "important", date: "2026-08-02" }),
      entry({ progress: 99, category: "risk" }),
      entry({ progress: 1, category: "risk", priority: "important" }),
      entry({ progress: 100, date: "2026-07-26" }),
    ];
    expect(computeWeekStats(list, tags)).toMatchObject({
      totalEntries: 4,
      completedCount: 1,
      inProgressCount: 2,
      importantCount: 2,
      riskCount: 2,
    });
  });

  it("tallies tags in tag order on ties, keeps five on top and ignores unknown ids", () => {
    const list = [
      entry({ tags: ["g", "a", "ghost"] }),
      entry({ tags: ["b", "c", "d", "e", "f", "g"] }),
      entry({ tags: ["f", "f"] }),
      entry({ tags: ["a"], date: "2026-07-01" }),
    ];
    const stats = computeWeekStats(list, tags);
    expect(stats.tagDistribution.map((t) => `${t.name}${t.count}`)).toEqual(["F3", "G2", "A1", "B1", "C1", "D1", "E1"]);
    expect(stats.topTags).toEqual(stats.tagDistribution.slice(0, 5));
    expect(stats.tagDistribution[0]).toEqual({ name: "F", color: "#000005", count: 3 });
    expect(stats.totalEntries).toBe(3);
  });

  it("takes as busiest day the first in list order among equal counts", () => {
    const list = [
      entry({ date: "2026-07-31" }),
      entry({ date: "2026-07-28" }),
      entry({ date: "2026-07-28" }),
      entry({ date: "2026-07-31" }),
      entry({ date: "2026-07-28" }),
      entry({ date: "2026-07-31" }),
    ];
    expect(computeWeekStats(list, tags).busiestDay).toEqual({ date: "2026-07-31", count: 3 });
  });

  it.each(ZONES)("finds the same week in %s, also on a Sunday night and a Monday morning", (zone) => {
    withTimeZone(zone, () => {
      const list = [entry({ date: "2026-11-01" }), entry({ date: "2026-10-26" }), entry({ date: "2026-11-02" })];
      vi.setSystemTime(new Date(2026, 10, 1, 23, 59));
      expect(computeWeekStats(list, tags).totalEntries).toBe(2);
      vi.setSystemTime(new Date(2026, 10, 2, 0, 1));
      expect(computeWeekStats(list, tags).totalEntries).toBe(1);
    });
  });
});

describe("buildReportData", () => {
  const week = [
    entry({ id: "p1", date: "2026-07-28", createdAt: 10, tags: ["a"] }),
    entry({ id: "r1", date: "2026-07-27", createdAt: 30, category: "risk" }),
    entry({ id: "p2", date: "2026-07-28", createdAt: 30 }),
    entry({ id: "n1", date: "2026-07-29", createdAt: 20, category: "plan", progress: 67 }),
    entry({ id: "odd", date: "2026-07-29", createdAt: 5, category: "other" as Entry["category"] }),
  ];
  const last = [
    entry({ id: "l1", date: "2026-07-20", createdAt: 1, tags: ["b"] }),
    entry({ id: "l2", date: "2026-07-26", createdAt: 2, category: "plan" }),
  ];
  const all = [...week, ...last];

  it("for the current week splits the period by category and day, and stats agree", () => {
    const data = buildReportData(all, tags, "2026-07-27", "2026-08-02");
    expect(Object.keys(data)).toEqual([
      "period",
      "stats",
      "progressEntries",
      "planEntries",
      "riskEntries",
      "tagDistribution",
      "dailyBreakdown",
    ]);
    expect(data.period).toEqual({ start: "2026-07-27", end: "2026-08-02" });
    expect(data.progressEntries.map((e) => e.id)).toEqual(["p2", "p1"]);
    expect(data.planEntries.map((e) => e.id)).toEqual(["n1"]);
    expect(data.riskEntries.map((e) => e.id)).toEqual(["r1"]);
    expect(data.dailyBreakdown.map((d) => [d.date, d.dayLabel, d.count, d.entries.map((e) => e.id)])).toEqual([
      ["2026-07-27", "7月27日 周一", 1, ["r1"]],
      ["2026-07-28", "7月28日 周二", 2, ["p2", "p1"]],
      ["2026-07-29", "7月29日 周三", 2, ["n1", "odd"]],
    ]);
    expect(data.stats.totalEntries).toBe(5);
    expect(data.tagDistribution).toBe(data.stats.tagDistribution);
    expect(data.progressEntries[0]).toBe(week[2]);
  });

  it("for the previous week lists that week while stats stay on the current one", () => {
    const data = buildReportData(all, tags, "2026-07-20", "2026-07-26");
    expect(data.progressEntries.map((e) => e.id)).toEqual(["l1"]);
    expect(data.planEntries.map((e) => e.id)).toEqual(["l2"]);
    expect(data.dailyBreakdown.map((d) => d.date)).toEqual(["2026-07-20", "2026-07-26"]);
    expect(data.stats.totalEntries).toBe(5);
    expect(data.tagDistribution.map((t) => t.name)).toEqual(["A"]);
  });

  it("keeps equal creation times in list order", () => {
    const a = entry({ id: "a", createdAt: 7 });
    const b = entry({ id: "b", createdAt: 7 });
    const data = buildReportData([a, b], tags, "2026-07-29", "2026-07-29");
    expect(data.progressEntries).toEqual([a, b]);
    expect(data.dailyBreakdown[0].entries).toEqual([a, b]);
  });

  it.each([
    ["a period without entries", "2026-06-01", "2026-06-30"],
    ["a start after the end", "2026-08-02", "2026-07-27"],
  ])("gives empty lists for %s and keeps the period", (_name, start, end) => {
    const data = buildReportData(all, tags, start, end);
    expect(data).toMatchObject({
      period: { start, end },
      progressEntries: [],
      planEntries: [],
      riskEntries: [],
      dailyBreakdown: [],
    });
    expect(data.stats.totalEntries).toBe(5);
  });

  it("writes a JSON text with integers only and the entries as stored", () => {
    const data = buildReportData(
      [entry({ progress: 100 }), entry({ progress: 100 }), entry({ progress: 1, heading: "h" })],
      tags,
      "2026-07-27",
      "2026-08-02",
    );
    const text = JSON.stringify(data);
    expect(data.stats.overallProgress).toBe(67);
    expect(text).toContain('"overallProgress":67,');
    expect(text).not.toMatch(/\d\.\d/);
    expect(text).not.toContain("dueDate");
    expect(text.startsWith('{"period":{"start":"2026-07-27","end":"2026-08-02"},"stats":{"totalEntries":3,')).toBe(
      true,
    );
  });
});

describe("on the store's own list", () => {
  // The store's list is read through its kept date order; a copy of it goes
  // the plain way. Both must agree, ties included.
  it("gives the same figures as on a copy, for the week and for other ranges", async () => {
    const { useAppStore, selectFilteredEntries } = await import("./appStore");
    let r = 7;
    const rand = () => (r = (r * 1103515245 + 12345) & 0x7fffffff) / 0x80000000;
    const day = () =>
      `2026-07-${String(24 + Math.floor(rand() * 10)).padStart(2, "0")}`
        .replace("07-32", "08-01")
        .replace("07-33", "08-02");
    for (let round = 0; round < 40; round++) {
      const list = Array.from({ length: 25 }, (_, i) =>
        entry({
          id: `r${round}-${i}`,
          date: day(),
          createdAt: Math.floor(rand() * 6),
          tags: rand() < 0.5 ? ["a"] : ["b", "c"],
          category: rand() < 0.3 ? "risk" : "progress",
          progress: Math.floor(rand() * 101),
        }),
      );
      useAppStore.setState({ entries: list });
      if (round % 2) selectFilteredEntries(useAppStore.getState());
      const own = useAppStore.getState().entries;
      expect(computeWeekStats(own, tags)).toEqual(computeWeekStats([...own], tags));
      for (const [start, end] of [
        ["2026-07-27", "2026-08-02"],
        ["2026-07-24", "2026-07-28"],
        ["2026-07-30", "2026-07-29"],
      ]) {
        const fast = buildReportData(own, tags, start, end);
        const plain = buildReportData([...own], tags, start, end);
        expect(fast.progressEntries.map((e) => e.id)).toEqual(plain.progressEntries.map((e) => e.id));
        expect(fast.riskEntries.map((e) => e.id)).toEqual(plain.riskEntries.map((e) => e.id));
        expect(JSON.stringify(fast)).toBe(JSON.stringify(plain));
      }
    }
  });
});
