import type { Entry, TagCount } from "../../store/types";
import { addDays } from "../../store/dates";

export const HEATMAP_COLORS = ["var(--bg-input)", "#bbf7d0", "#86efac", "#4ade80", "#22d3ee", "var(--accent)"] as const;
export const HEATMAP_DAYS = 84;

export interface HeatCell {
  date?: string;
  count: number;
  level: number;
}

export function dayCounts(entries: readonly Entry[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const e of entries) counts.set(e.date, (counts.get(e.date) ?? 0) + 1);
  return counts;
}

// The 84 calendar days ending today, oldest first; filled up to whole weeks.
export function heatmapCells(counts: ReadonlyMap<string, number>, today: string): HeatCell[] {
  const cells: HeatCell[] = [];
  for (let back = HEATMAP_DAYS - 1; back >= 0; back--) {
    const date = addDays(today, -back);
    const count = counts.get(date) ?? 0;
    cells.push({ date, count, level: Math.min(count, 5) });
  }
  while (cells.length % 7 !== 0) cells.push({ count: 0, level: 0 });
  return cells;
}

export function dailyOutput(totalEntries: number): string {
  return totalEntries === 0 ? "0" : (totalEntries / 5).toFixed(1);
}

export function barScale(distribution: readonly TagCount[]): number {
  return Math.max(1, ...distribution.map((t) => t.count));
}
