import { formatDayLabel, todayString, weekRange } from "./dates";
import { orderIfKept, rangeOf } from "./entryOrder";
import type { BusiestDay, DayBreakdown, Entry, ReportData, Tag, TagCount, WeekStats } from "./types";

// Mean of whole numbers, halves up, in integer arithmetic; 0 for no values.
export function roundedMean(sum: number, count: number): number {
  if (count <= 0) return 0;
  return Math.floor((2 * sum + count) / (2 * count));
}

function tagDistributionOf(tally: Map<string, number>, tags: readonly Tag[]): TagCount[] {
  const out: TagCount[] = [];
  if (tally.size === 0) return out;
  for (const t of tags) {
    const count = tally.get(t.id);
    if (count) out.push({ name: t.name, color: t.color, count });
  }
  // Array.prototype.sort is stable: equal counts keep the tag list's order.
  out.sort((a, b) => b.count - a.count);
  return out;
}

function inRange(start: string, end: string): (e: Entry) => boolean {
  return (e) => e.date >= start && e.date <= end;
}

// The day with most entries; of equal days the one met first in the list.
// `inListOrder` says whether `selected` keeps the list's order; otherwise the
// list is walked for a tie only, and stops at the first entry of a tied day.
function busiestDayOf(selected: readonly Entry[], inListOrder: boolean, list: readonly Entry[]): BusiestDay | null {
  const perDay = new Map<string, number>();
  for (const e of selected) perDay.set(e.date, (perDay.get(e.date) ?? 0) + 1);
  let best: BusiestDay | null = null;
  if (inListOrder) {
    for (const [date, count] of perDay) if (!best || count > best.count) best = { date, count };
    return best;
  }
  const tied: string[] = [];
  let max = 0;
  for (const [date, count] of perDay) {
    if (count > max) {
      max = count;
      tied.length = 0;
    }
    if (count === max) tied.push(date);
  }
  if (tied.length === 0) return null;
  if (tied.length === 1) return { date: tied[0], count: max };
  const candidates = new Set(tied);
  for (const e of list) if (candidates.has(e.date)) return { date: e.date, count: max };
  return { date: tied[0], count: max };
}

function weekStatsOf(
  selected: readonly Entry[],
  inListOrder: boolean,
  entries: readonly Entry[],
  tags: readonly Tag[],
): WeekStats {
  let progressSum = 0;
  let completedCount = 0;
  let inProgressCount = 0;
  let importantCount = 0;
  let riskCount = 0;
  const tally = new Map<string, number>();
  for (const e of selected) {
    const p = e.progress;
    progressSum += p;
    if (p === 100) completedCount++;
    else if (p > 0) inProgressCount++;
    if (e.priority === "important") importantCount++;
    if (e.category === "risk") riskCount++;
    const ids = e.tags;
    for (let i = 0; i < ids.length; i++) tally.set(ids[i], (tally.get(ids[i]) ?? 0) + 1);
  }
  const tagDistribution = tagDistributionOf(tally, tags);
  return {
    totalEntries: selected.length,
    overallProgress: roundedMean(progressSum, selected.length),
    completedCount,
    inProgressCount,
    importantCount,
    riskCount,
    topTags: tagDistribution.slice(0, 5),
    busiestDay: busiestDayOf(selected, inListOrder, entries),
    tagDistribution,
  };
}

export function computeWeekStats(entries: readonly Entry[], tags: readonly Tag[]): WeekStats {
  const { start, end } = weekRange(todayString());
  // The store's list is kept in date order: the week is read out of it.
  const order = orderIfKept(entries);
  if (order) return weekStatsOf(rangeOf(order, start, end), false, entries, tags);
  return weekStatsOf(entries.filter(inRange(start, end)), true, entries, tags);
}

const newestFirst = (a: Entry, b: Entry) => b.createdAt - a.createdAt;

// The period's entries by createdAt descending, equal times in list order.
function periodOf(entries: readonly Entry[], start: string, end: string): Entry[] {
  const order = orderIfKept(entries);
  if (order) {
    const period = rangeOf(order, start, end).sort(newestFirst);
    // The kept order knows the list order only within one day.
    let exact = true;
    for (let i = 1; i < period.length && exact; i++) {
      exact = period[i].createdAt !== period[i - 1].createdAt || period[i].date === period[i - 1].date;
    }
    if (exact) return period;
  }
  return entries.filter(inRange(start, end)).sort(newestFirst);
}

export function buildReportData(
  entries: readonly Entry[],
  tags: readonly Tag[],
  start: string,
  end: string,
): ReportData {
  const period = periodOf(entries, start, end);
  const progressEntries: Entry[] = [];
  const planEntries: Entry[] = [];
  const riskEntries: Entry[] = [];
  const byDay = new Map<string, Entry[]>();
  for (const e of period) {
    if (e.category === "progress") progressEntries.push(e);
    else if (e.category === "plan") planEntries.push(e);
    else if (e.category === "risk") riskEntries.push(e);
    const day = byDay.get(e.date);
    if (day) day.push(e);
    else byDay.set(e.date, [e]);
  }
  const days = [...byDay.keys()].sort();
  const dailyBreakdown: DayBreakdown[] = days.map((date) => {
    const list = byDay.get(date) as Entry[];
    return { date, dayLabel: formatDayLabel(date), count: list.length, entries: list };
  });
  const stats = computeWeekStats(entries, tags);
  return {
    period: { start, end },
    stats,
    progressEntries,
    planEntries,
    riskEntries,
    tagDistribution: stats.tagDistribution,
    dailyBreakdown,
  };
}

export function tagMapOf(tags: readonly Tag[]): Map<string, Tag> {
  return new Map(tags.map((t) => [t.id, t]));
}
