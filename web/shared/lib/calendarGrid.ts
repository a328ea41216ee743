import { addDays, daysInMonth, isoWeekOf, toDateText, weekdayOf } from "../../store/dates";

export interface CalendarCell {
  date: string | null;
  day: number;
}

export interface CalendarRow {
  week: number;
  cells: CalendarCell[];
}

// month is 1..12. Rows run Monday to Sunday; the last row may be short.
export function monthRows(year: number, month: number): CalendarRow[] {
  const lead = (weekdayOf(toDateText(year, month, 1)) + 6) % 7;
  const cells: CalendarCell[] = [];
  for (let i = 0; i < lead; i++) cells.push({ date: null, day: 0 });
  for (let d = 1, n = daysInMonth(year, month); d <= n; d++) cells.push({ date: toDateText(year, month, d), day: d });
  const rows: CalendarRow[] = [];
  for (let i = 0; i < cells.length; i += 7) {
    const slice = cells.slice(i, i + 7);
    const firstDay = slice.find((c) => c.date !== null) as CalendarCell;
    rows.push({ week: isoWeekOf(firstDay.date as string).week, cells: slice });
  }
  return rows;
}

export function stepMonth(year: number, month: number, delta: 1 | -1): { year: number; month: number } {
  const m = month + delta;
  if (m < 1) return { year: year - 1, month: 12 };
  if (m > 12) return { year: year + 1, month: 1 };
  return { year, month: m };
}

const DAY_STEPS: Readonly<Record<string, number>> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };

// The day an arrow key moves the keyboard focus to, across months as well; null for other keys.
export function arrowTarget(date: string, key: string): string | null {
  const step = DAY_STEPS[key];
  return step === undefined ? null : addDays(date, step);
}

// The one day of the shown month that Tab reaches: the first of the candidates
// that lies in the month, else its first day.
export function tabStopDay(year: number, month: number, candidates: readonly (string | null | undefined)[]): string {
  const prefix = toDateText(year, month, 1).slice(0, 8);
  return candidates.find((d): d is string => typeof d === "string" && d.startsWith(prefix)) ?? `${prefix}01`;
}
