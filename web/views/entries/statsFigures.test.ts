import { afterEach, describe, expect, it, vi } from "vitest";
import { todayString } from "../../store/dates";
import { barScale, dailyOutput, dayCounts, heatmapCells } from "./statsFigures";
import { entry } from "./recordFixtures";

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
    expect(
      barScale([
        { name: "a", color: "#000000", count: 4 },
        { name: "b", color: "#000000", count: 2 },
      ]),
    ).toBe(4);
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
