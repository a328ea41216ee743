import { isoWeekOf, parseDate } from "../store/dates";

// "2026-W31 · 7/27 - 8/2": the ISO week of the first day and both days' month/day.
export function weekLabel(start: string, end: string): string {
  const { year, week } = isoWeekOf(start);
  const md = (text: string) => {
    const c = parseDate(text);
    return c ? `${c.m}/${c.d}` : text;
  };
  return `${year}-W${week} · ${md(start)} - ${md(end)}`;
}
