import { describe, expect, it } from "vitest";
import { arrowTarget, monthRows, stepMonth, tabStopDay } from "./calendarGrid";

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

it("arrow keys move a day or a week, across month and year ends", () => {
  const cases: [string, string, string | null][] = [
    ["2026-01-31", "ArrowRight", "2026-02-01"],
    ["2026-01-01", "ArrowLeft", "2025-12-31"],
    ["2026-03-03", "ArrowUp", "2026-02-24"],
    ["2025-12-29", "ArrowDown", "2026-01-05"],
    ["2026-03-03", "Enter", null],
  ];
  for (const [from, key, to] of cases) expect(arrowTarget(from, key), `${from} ${key}`).toBe(to);
});

it("the tab stop is the first candidate inside the shown month, else the 1st", () => {
  expect(tabStopDay(2026, 7, [null, "2026-08-03", "2026-07-27"])).toBe("2026-07-27");
  expect(tabStopDay(2026, 7, [undefined, "2026-06-30"])).toBe("2026-07-01");
});
