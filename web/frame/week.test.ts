import { describe, expect, it } from "vitest";
import { isoWeek, weekLabel } from "./week";

describe("isoWeek", () => {
  it.each([
    ["2025-12-29", 2026, 1],
    ["2026-01-01", 2026, 1],
    ["2027-01-03", 2026, 53],
    ["2026-12-28", 2026, 53],
    ["2027-01-04", 2027, 1],
    ["2021-01-03", 2020, 53],
    ["2024-12-30", 2025, 1],
    ["2026-07-27", 2026, 31],
  ])("%s is %i-W%i", (text, year, week) => {
    const [y, m, d] = text.split("-").map(Number);
    expect(isoWeek(new Date(y, m - 1, d))).toEqual({ year, week });
    // The time of day plays no part.
    expect(isoWeek(new Date(y, m - 1, d, 23, 59))).toEqual({ year, week });
  });
});

describe("weekLabel", () => {
  it.each([
    ["2026-07-27", "2026-08-02", "2026-W31 · 7/27 - 8/2"],
    ["2025-12-29", "2026-01-04", "2026-W1 · 12/29 - 1/4"],
    ["2026-12-28", "2027-01-03", "2026-W53 · 12/28 - 1/3"],
    ["2027-01-04", "2027-01-10", "2027-W1 · 1/4 - 1/10"],
  ])("%s..%s", (start, end, label) => {
    expect(weekLabel(start, end)).toBe(label);
  });
});
