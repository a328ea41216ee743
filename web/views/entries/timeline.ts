import type { DateRange, Entry, EntryCategory } from "../../store/types";
import { rangeOf } from "../../store/entryOrder";

export const WEEKDAY_NAMES = ["周日", "周一", "周二", "周三", "周四", "周五", "周六"] as const;

const monthDay = (dateText: string) => {
  const [, m, d] = dateText.split("-").map(Number);
  return `${m}月${d}日`;
};

export function formatWeekSpan(start: string, end: string): string {
  return `${monthDay(start)} ~ ${monthDay(end)}`;
}

export const sameRange = (a: DateRange, b: DateRange) => a.start === b.start && a.end === b.end;

// The entries of the shown range that carry the filter tag (when one is set),
// in display order: without a chosen range the timeline keeps to the current
// week. The range is one run of the display order, so a week costs the week.
export function shownEntries(sorted: readonly Entry[], tagId: string | null, shown: DateRange): Entry[] {
  const run = rangeOf(sorted, shown.start, shown.end);
  return tagId === null ? run : run.filter((e) => e.tags.includes(tagId));
}

// Groups from groupByDate, newest day first.
export function sortedDays(groups: Map<string, Entry[]>): [string, Entry[]][] {
  return [...groups.entries()].sort(([a], [b]) => (a < b ? 1 : a > b ? -1 : 0));
}

export const dayOfMonth = (dateText: string) => Number(dateText.slice(8, 10));

export interface Excerpt {
  text: string;
  long: boolean;
}

// Lengths are UTF-16 code units, the unit of the string type.
export function excerpt(content: string, heading: string | undefined): Excerpt {
  const n = content.length;
  if (heading && n > 120) return { text: `${content.slice(0, 120)}…`, long: true };
  if (!heading && n > 160) return { text: `${content.slice(0, 40)}…${content.slice(40, 160)}…`, long: true };
  return { text: content, long: false };
}

// Done at 100, half way from 50: the card's own scale, not the reports' status.
export function completionColor(progress: number): string {
  if (progress >= 100) return "var(--success)";
  if (progress >= 50) return "var(--warning)";
  return "var(--text-muted)";
}

export function dotColor(category: EntryCategory, progress: number): string {
  if (category === "risk") return "var(--danger)";
  if (progress >= 100) return "var(--success)";
  return category === "plan" ? "var(--text-muted)" : "var(--warning)";
}

export interface DayGroup {
  date: string;
  entries: Entry[];
  // All of the day's cards are in `entries`.
  complete: boolean;
}

// The first `max` cards, in day order; used to paint a long week quickly and
// fill in the rest right after.
export function limitCards(days: readonly [string, Entry[]][], max: number): DayGroup[] {
  const out: DayGroup[] = [];
  let left = max;
  for (const [date, entries] of days) {
    if (left <= 0) break;
    const shown = entries.length <= left ? entries : entries.slice(0, left);
    out.push({ date, entries: shown, complete: shown.length === entries.length });
    left -= shown.length;
  }
  return out;
}
