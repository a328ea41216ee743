import { afterEach, describe, expect, it, vi } from "vitest";
import {
  addDays,
  dateFromLocal,
  daysBetween,
  formatDayLabel,
  groupByDate,
  isoWeekOf,
  parseDate,
  toDateText,
  todayString,
  weekRange,
  weekdayOf,
} from "./dates";
import { ZONES, withTimeZone } from "./testZones";
import type { Entry } from "./types";

afterEach(() => {
  vi.useRealTimers();
});

function entry(id: string, date: string, createdAt: number, order = 0): Entry {
  return { id, content: id, tags: [], category: "progress", progress: 0, priority: "normal", date, createdAt, order };
}

describe("the zone check itself", () => {
  it("really changes the local day", () => {
    // 2026-07-27 20:00 UTC is already the 28th in Shanghai and still the 27th in Los Angeles.
    const instant = new Date(Date.UTC(2026, 6, 27, 20, 0));
    expect(withTimeZone("Asia/Shanghai", () => dateFromLocal(instant))).toBe("2026-07-28");
    expect(withTimeZone("America/Los_Angeles", () => dateFromLocal(instant))).toBe("2026-07-27");
  });
});

describe.each(ZONES)("in %s", (zone) => {
  const run = <T>(fn: () => T) => withTimeZone(zone, fn);

  it.each([
    ["2026-07-27", { start: "2026-07-27", end: "2026-08-02" }],
    ["2026-08-02", { start: "2026-07-27", end: "2026-08-02" }],
    ["2025-12-31", { start: "2025-12-29", end: "2026-01-04" }],
    ["2026-01-01", { start: "2025-12-29", end: "2026-01-04" }],
    ["2024-02-29", { start: "2024-02-26", end: "2024-03-03" }],
    ["2026-03-08", { start: "2026-03-02", end: "2026-03-08" }],
    ["2026-11-01", { start: "2026-10-26", end: "2026-11-01" }],
    ["2026-03-29", { start: "2026-03-23", end: "2026-03-29" }],
  ])("weekRange(%s)", (date, range) => {
    expect(run(() => weekRange(date))).toEqual(range);
  });

  it.each([
    ["2026-07-27", "7月27日 周一"],
    ["2026-08-02", "8月2日 周日"],
    ["2026-03-01", "3月1日 周日"],
    ["2026-01-05", "1月5日 周一"],
    ["2026-03-08", "3月8日 周日"],
    ["2026-11-01", "11月1日 周日"],
    ["2024-02-29", "2月29日 周四"],
    ["2026-12-26", "12月26日 周六"],
  ])("formatDayLabel(%s)", (date, label) => {
    expect(run(() => formatDayLabel(date))).toBe(label);
  });

  it("todayString follows the local midnight", () => {
    run(() => {
      vi.useFakeTimers();
      vi.setSystemTime(new Date(2026, 0, 4, 23, 59, 59, 999));
      expect(todayString()).toBe("2026-01-04");
      vi.setSystemTime(new Date(2026, 0, 5, 0, 0, 0, 0));
      expect(todayString()).toBe("2026-01-05");
    });
  });

  // Los Angeles moves its clocks on 8 March and 1 November 2026, Europe on 29 March and 25 October.
  it.each([
    [2026, 2, 8],
    [2026, 10, 1],
    [2026, 2, 29],
    [2026, 9, 25],
  ])("todayString on a clock-change day %i-%i-%i", (y, m, d) => {
    run(() => {
      vi.useFakeTimers();
      for (const hour of [0, 1, 3, 12, 23]) {
        vi.setSystemTime(new Date(y, m, d, hour, 30));
        expect(todayString()).toBe(toDateText(y, m + 1, d));
      }
    });
  });
});

describe("calendar arithmetic", () => {
  it.each([
    ["2026-01-31", 1, "2026-02-01"],
    ["2026-03-01", -1, "2026-02-28"],
    ["2024-03-01", -1, "2024-02-29"],
    ["2025-12-31", 1, "2026-01-01"],
    ["2026-01-01", -1, "2025-12-31"],
    ["2026-03-03", -14, "2026-02-17"],
    ["2024-03-03", -14, "2024-02-18"],
    ["2000-02-28", 1, "2000-02-29"],
    ["1900-02-28", 1, "1900-03-01"],
    ["2026-07-27", 365, "2027-07-27"],
    ["2026-07-27", 0, "2026-07-27"],
  ])("addDays(%s, %i)", (date, n, expected) => {
    expect(addDays(date, n)).toBe(expected);
  });

  it("counts days and weekdays across years", () => {
    expect(daysBetween("2025-12-29", "2026-01-04")).toBe(6);
    expect(daysBetween("2026-01-04", "2025-12-29")).toBe(-6);
    expect(weekdayOf("1970-01-01")).toBe(4);
    expect(weekdayOf("2026-08-02")).toBe(0);
    expect(weekdayOf("2026-07-27")).toBe(1);
  });

  it.each([
    ["2026-01-01", { year: 2026, week: 1 }],
    ["2027-01-01", { year: 2026, week: 53 }],
    ["2024-12-30", { year: 2025, week: 1 }],
    ["2026-07-27", { year: 2026, week: 31 }],
    ["2021-01-03", { year: 2020, week: 53 }],
    ["2025-12-29", { year: 2026, week: 1 }],
    ["2026-12-28", { year: 2026, week: 53 }],
    ["2027-01-03", { year: 2026, week: 53 }],
    ["2027-01-04", { year: 2027, week: 1 }],
  ])("isoWeekOf(%s)", (date, week) => {
    expect(isoWeekOf(date)).toEqual(week);
  });

  it("reads only valid calendar texts and carries out-of-range parts", () => {
    expect(parseDate("2026-02-29")).toBeNull();
    expect(parseDate("2026-13-01")).toBeNull();
    expect(parseDate("2026-7-27")).toBeNull();
    expect(parseDate("2026-07-27T00:00")).toBeNull();
    expect(parseDate("2024-02-29")).toEqual({ y: 2024, m: 2, d: 29 });
    expect(toDateText(2026, 1, 32)).toBe("2026-02-01");
    expect(toDateText(2026, 13, 1)).toBe("2027-01-01");
    expect(toDateText(2026, 3, 0)).toBe("2026-02-28");
    expect(toDateText(2026, 0, 1)).toBe("2025-12-01");
  });

  it("hands an invalid text back instead of failing", () => {
    expect(weekRange("garbage")).toEqual({ start: "garbage", end: "garbage" });
    expect(formatDayLabel("")).toBe("");
    expect(addDays("2026-02-30", 1)).toBe("2026-02-30");
  });
});

describe("groupByDate", () => {
  it("gives an empty map for no entries", () => {
    expect(groupByDate([]).size).toBe(0);
  });

  it("keeps first-seen key order and sorts each day by order, then createdAt", () => {
    const a = entry("a", "2026-07-29", 10);
    const b = entry("b", "2026-07-27", 50);
    const c = entry("c", "2026-07-29", 30);
    const d = entry("d", "2026-07-29", 5, 2);
    const e = entry("e", "2026-07-28", 1);
    const groups = groupByDate([a, b, c, d, e]);
    expect([...groups.keys()]).toEqual(["2026-07-29", "2026-07-27", "2026-07-28"]);
    expect(groups.get("2026-07-29")?.map((x) => x.id)).toEqual(["d", "c", "a"]);
    expect(groups.get("2026-07-27")?.[0]).toBe(b);
  });

  it("keeps ties in input order and lets createdAt decide where order is missing", () => {
    const x = entry("x", "2026-07-27", 7);
    const y = entry("y", "2026-07-27", 7);
    const noOrder = { ...entry("z", "2026-07-27", 9), order: undefined } as unknown as Entry;
    expect(
      groupByDate([x, y])
        .get("2026-07-27")
        ?.map((e) => e.id),
    ).toEqual(["x", "y"]);
    expect(
      groupByDate([x, noOrder])
        .get("2026-07-27")
        ?.map((e) => e.id),
    ).toEqual(["z", "x"]);
  });
});
