import { describe, expect, it } from "vitest";
import { monthRows, stepMonth } from "./calendarGrid";

const blanks = (rows: ReturnType<typeof monthRows>) => rows[0].cells.filter((c) => c.date === null).length;

describe("monthRows", () => {
  it("June 2026 starts on a Monday: no blank cells", () => {
    const rows = monthRows(2026, 6);
    expect(blanks(rows)).toBe(0);
    expect(rows[0].cells[0].date).toBe("2026-06-01");
  });

  it("February 2026 starts on a Sunday: six blanks, weeks 5 to 9, a last row of six days", () => {
    const rows = monthRows(2026, 2);
    expect(blanks(rows)).toBe(6);
    expect(rows.map((r) => r.week)).toEqual([5, 6, 7, 8, 9]);
    expect(rows[4].cells).toHaveLength(6);
    expect(rows[4].cells.at(-1)?.date).toBe("2026-02-28");
  });

  it("January 2027 starts in week 53 of the year before", () => {
    const rows = monthRows(2027, 1);
    expect(blanks(rows)).toBe(4);
    expect(rows[0].week).toBe(53);
    expect(rows[1].week).toBe(1);
  });
});

it("stepMonth carries across the year", () => {
  expect(stepMonth(2026, 1, -1)).toEqual({ year: 2025, month: 12 });
  expect(stepMonth(2026, 12, 1)).toEqual({ year: 2027, month: 1 });
  expect(stepMonth(2026, 6, 1)).toEqual({ year: 2026, month: 7 });
});
