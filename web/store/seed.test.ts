import { afterEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_CATEGORIES, DEFAULT_TAGS, buildSampleEntries, daysAgo } from "./seed";
import { ZONES, withTimeZone } from "./testZones";

afterEach(() => {
  vi.useRealTimers();
});

function at(y: number, m: number, d: number, hour = 10): number {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(y, m - 1, d, hour, 0));
  return Date.now();
}

describe.each(ZONES)("sample dates in %s", (zone) => {
  it.each([
    [2026, 3, 3, "2026-03-05", "2026-02-17"],
    [2024, 3, 3, "2024-03-05", "2024-02-18"],
    [2026, 1, 5, "2026-01-07", "2025-12-22"],
    [2026, 12, 31, "2027-01-02", "2026-12-17"],
    [2026, 3, 8, "2026-03-10", "2026-02-22"],
  ])("on %i-%i-%i e2 is due %s and the oldest day is %s", (y, m, d, due, oldest) => {
    withTimeZone(zone, () => {
      at(y, m, d, 0);
      const samples = buildSampleEntries();
      const byId = new Map(samples.map((e) => [e.id, e]));
      expect(byId.get("e2")?.dueDate).toBe(due);
      expect(byId.get("e28")?.date).toBe(oldest);
      expect(byId.get("e1")?.date).toBe(daysAgo(0));
    });
  });
});

describe("daysAgo", () => {
  it("counts back and, for a negative n, forward across month and year ends", () => {
    at(2026, 1, 1);
    expect(daysAgo(1)).toBe("2025-12-31");
    expect(daysAgo(-31)).toBe("2026-02-01");
    expect(daysAgo(0)).toBe("2026-01-01");
  });
});

describe("the seed lists", () => {
  it("has the four categories and ten tags as tabled, without updatedAt", () => {
    expect(DEFAULT_CATEGORIES.map((c) => [c.id, c.name, c.order, c.createdAt])).toEqual([
      ["cat-1", "紧急重要", 1, 1],
      ["cat-2", "日常行政", 2, 2],
      ["cat-3", "专项工作", 3, 3],
      ["cat-4", "长期规划", 4, 4],
    ]);
    expect(DEFAULT_TAGS.map((t) => `${t.id} ${t.name} ${t.color} ${t.categoryId} ${t.createdAt}`)).toEqual([
      "tag-1 突发应急 #ef4444 cat-1 1",
      "tag-2 领导交办 #f97316 cat-1 2",
      "tag-3 办公采购 #6366f1 cat-2 3",
      "tag-4 会务安排 #10b981 cat-2 4",
      "tag-5 文档管理 #ec4899 cat-2 5",
      "tag-6 接待来访 #06b6d4 cat-2 6",
      "tag-7 活动策划 #8b5cf6 cat-3 7",
      "tag-8 制度优化 #f59e0b cat-3 8",
      "tag-9 预算管理 #14b8a6 cat-4 9",
      "tag-10 团队建设 #84cc16 cat-4 10",
    ]);
    for (const r of [...DEFAULT_CATEGORIES, ...DEFAULT_TAGS]) expect(r).not.toHaveProperty("updatedAt");
  });

  it("has 28 entries with their fields in order, Chinese notes of 90 to 180 characters", () => {
    const now = at(2026, 7, 29);
    const samples = buildSampleEntries();
    expect(samples.map((e) => e.id)).toEqual(Array.from({ length: 28 }, (_, i) => `e${i + 1}`));
    for (const e of samples) {
      const length = [...e.content].length;
      expect(length, e.id).toBeGreaterThanOrEqual(90);
      expect(length, e.id).toBeLessThanOrEqual(180);
      expect(e.content, e.id).toMatch(/[\u4e00-\u9fff]/);
      expect(e).not.toHaveProperty("updatedAt");
      expect(e.order).toBe(0);
      expect(e.createdAt).toBeLessThanOrEqual(now);
      const keys = Object.keys(e);
      expect(keys).toEqual([
        "id",
        "content",
        "heading",
        "tags",
        "category",
        "progress",
        "priority",
        ...(e.dueDate ? ["dueDate"] : []),
        "date",
        "createdAt",
        "order",
      ]);
    }
    const e2 = samples[1];
    expect(e2).toMatchObject({
      heading: "安排周五管理层周会",
      category: "plan",
      tags: ["tag-4"],
      progress: 40,
      priority: "important",
      createdAt: now - 500,
    });
    expect(samples[2].createdAt).toBe(now - 300);
    expect(samples.filter((e) => e.dueDate).map((e) => e.id)).toEqual([
      "e2",
      "e3",
      "e5",
      "e9",
      "e12",
      "e14",
      "e16",
      "e17",
    ]);
  });

  it("writes the Markdown lists and separate lines with a blank line before the closing", () => {
    const samples = new Map(buildSampleEntries().map((e) => [e.id, e.content]));
    for (const id of ["e7", "e13", "e25"]) {
      expect(samples.get(id)?.match(/^- /gm), id).toHaveLength(3);
      expect(samples.get(id), id).toMatch(/\n- [^\n]+\n\n[^\n]+$/);
    }
    expect(samples.get("e27")?.match(/^- /gm)).toHaveLength(2);
    expect(samples.get("e27")).toMatch(/→.*→/);
    expect(samples.get("e26")).toMatch(/\n方案A[^\n]+\n方案B[^\n]+\n\n/);
  });

  it("puts the newest sample of a day first by createdAt", () => {
    at(2026, 7, 29);
    const samples = buildSampleEntries();
    const day0 = samples.filter((e) => e.date === daysAgo(0)).sort((a, b) => b.createdAt - a.createdAt);
    expect(day0.map((e) => e.id)).toEqual(["e3", "e2", "e1"]);
  });
});
