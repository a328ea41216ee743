// The rule-based report's inputs: its range, the entries of that range and tag,
// the three sections' lists and the per-tag progress summary.
import type { DateRange, Entry, Tag } from "../../store/types";
import { addDays, shortDate, weekRange } from "../../store/dates";
import { tagMapOf } from "../../store/stats";
import { orderIfKept, rangeOf } from "../../store/entryOrder";
import { progressLevel, roundHalfUp, type ProgressLevel } from "../../shared/lib/progress";
import { DEFAULT_TAG_COLOR, safeColor } from "../../shared/lib/safeValues";

export type RangeKind = "this-week" | "last-week" | "custom";

// An entry as the report reads it.
export interface ReportEntry {
  heading: string;
  content: string;
  tags: string[];
  category: string;
  progress: number;
  important: boolean;
  dueDate?: string;
  date: string;
  createdAt: number;
}

export interface TagProgress {
  tagName: string;
  color: string;
  count: number;
  totalProgress: number;
}

export interface ReportModel {
  rangeLabel: string;
  generatedOn: string;
  tagMap: ReadonlyMap<string, Tag>;
  tagProgress: TagProgress[];
  progressEntries: ReportEntry[];
  riskEntries: ReportEntry[];
  planEntries: ReportEntry[];
}

export function reportRange(kind: RangeKind, today: string, customStart: string, customEnd: string): DateRange {
  if (kind === "this-week") return weekRange(today);
  if (kind === "last-week") return weekRange(addDays(today, -7));
  return { start: customStart, end: customEnd };
}

export function rangeLabel(range: DateRange): string {
  return `${range.start} ~ ${range.end}`;
}

export function toReportEntry(e: Entry): ReportEntry {
  return {
    heading: e.heading ?? "",
    content: e.content,
    tags: e.tags,
    category: e.category,
    progress: e.progress,
    important: e.priority === "important",
    dueDate: e.dueDate,
    date: e.date,
    createdAt: e.createdAt,
  };
}

// Both ends included, compared as text: an empty start bounds nothing, an empty end admits nothing.
// The store's list is kept in date order, so the range is read out of it and
// the report costs the range, not the history.
export function filterReportEntries(entries: readonly Entry[], range: DateRange, tagId: string | null): ReportEntry[] {
  const order = orderIfKept(entries);
  return (order ? rangeOf(order, range.start, range.end) : entries)
    .map(toReportEntry)
    .filter((e) => e.date >= range.start && e.date <= range.end)
    .filter((e) => !tagId || e.tags.includes(tagId))
    .sort((a, b) => (a.date === b.date ? b.createdAt - a.createdAt : a.date < b.date ? 1 : -1));
}

export function summarizeTagProgress(entries: readonly ReportEntry[], tagMap: ReadonlyMap<string, Tag>): TagProgress[] {
  const rows = new Map<string, TagProgress>();
  for (const e of entries) {
    for (const id of e.tags) {
      let row = rows.get(id);
      if (!row) {
        const tag = tagMap.get(id);
        const name = tag?.name ?? "";
        row = { tagName: name || id, color: safeColor(tag?.color, DEFAULT_TAG_COLOR), count: 0, totalProgress: 0 };
        rows.set(id, row);
      }
      row.count += 1;
      row.totalProgress += e.progress;
    }
  }
  // Array sort is stable: equal counts keep the order of first sight.
  return [...rows.values()].sort((a, b) => b.count - a.count);
}

export function tagAverage(row: TagProgress): { average: number; level: ProgressLevel } {
  const average = roundHalfUp(row.totalProgress / row.count);
  return { average, level: progressLevel(average) };
}

// Important plans first, otherwise the filtered order.
export function planOrder(plans: readonly ReportEntry[]): ReportEntry[] {
  return [...plans.filter((e) => e.important), ...plans.filter((e) => !e.important)];
}

export function buildReportModel(
  filtered: readonly ReportEntry[],
  tags: readonly Tag[],
  label: string,
  today: string,
): ReportModel {
  const tagMap = tagMapOf(tags);
  return {
    rangeLabel: label,
    generatedOn: shortDate(today),
    tagMap,
    tagProgress: summarizeTagProgress(filtered, tagMap),
    progressEntries: filtered.filter((e) => e.category === "progress"),
    riskEntries: filtered.filter((e) => e.category === "risk"),
    planEntries: planOrder(filtered.filter((e) => e.category === "plan")),
  };
}
