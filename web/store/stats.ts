import { formatDayLabel, todayString, weekRange } from "./dates";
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

export function computeWeekStats(entries: readonly Entry[], tags: readonly Tag[]): WeekStats {
  const { start, end } = weekRange(todayString());
  let totalEntries = 0;
  let progressSum = 0;
  let completedCount = 0;
  let inProgressCount = 0;
  let importantCount = 0;
  let riskCount = 0;
  const tally = new Map<string, number>();
  const perDay = new Map<string, number>();
  for (const e of entries) {
    const date = e.date;
    if (!(date >= start && date <= end)) continue;
    totalEntries++;
    const p = e.progress;
    progressSum += p;
    if (p === 100) completedCount++;
    else if (p > 0) inProgressCount++;
    if (e.priority === "important") importantCount++;
    if (e.category === "risk") riskCount++;
    const ids = e.tags;
    for (let i = 0; i < ids.length; i++) tally.set(ids[i], (tally.get(ids[i]) ?? 0) + 1);
    perDay.set(date, (perDay.get(date) ?? 0) + 1);
  }
  let busiestDay: BusiestDay | null = null;
  for (const [date, count] of perDay) {
    if (!busiestDay || count > busiestDay.count) busiestDay = { date, count };
  }
  const tagDistribution = tagDistributionOf(tally, tags);
  return {
    totalEntries,
    overallProgress: roundedMean(progressSum, totalEntries),
    completedCount,
    inProgressCount,
    importantCount,
    riskCount,
    topTags: tagDistribution.slice(0, 5),
    busiestDay,
    tagDistribution,
  };
}

export function buildReportData(entries: readonly Entry[], tags: readonly Tag[], start: string, end: string): ReportData {
  const period = entries.filter((e) => e.date >= start && e.date <= end);
  period.sort((a, b) => b.createdAt - a.createdAt);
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
