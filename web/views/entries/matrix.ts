import { CATEGORY_ORDER, type DateRange, type Entry, type EntryCategory, type Tag } from "../../store/types";
import { NEUTRAL_TAG_COLOR, safeColor } from "../../shared/lib/safeValues";

export const NONE_ROW = "__none__";

export interface MatrixRow {
  tagId: string;
  tagName: string;
  tagColor: string;
  createdAt: number;
  cells: Record<EntryCategory, Entry[]>;
}

export interface MatrixCounts {
  rowCount: number;
  entryCount: number;
  riskCount: number;
  activeDays: number;
}

const emptyCells = (): Record<EntryCategory, Entry[]> => ({ progress: [], plan: [], risk: [] });

export const cellKey = (tagId: string, category: EntryCategory) => `${tagId}-${category}`;

export function inRange(entry: Entry, range: DateRange): boolean {
  return entry.date >= range.start && entry.date <= range.end;
}

// Expects cleaned entries (records.ts): tags is a list, the category is known.
export function buildMatrixRows(
  entries: readonly Entry[],
  tags: readonly Tag[],
  range: DateRange,
  now = Date.now(),
): MatrixRow[] {
  const rows = new Map<string, MatrixRow>();
  for (const tag of tags) {
    rows.set(tag.id, {
      tagId: tag.id,
      tagName: String(tag.name ?? ""),
      tagColor: safeColor(tag.color, NEUTRAL_TAG_COLOR),
      createdAt: Number(tag.createdAt) || 0,
      cells: emptyCells(),
    });
  }
  if (!rows.has(NONE_ROW))
    rows.set(NONE_ROW, {
      tagId: NONE_ROW,
      tagName: "未分类",
      tagColor: NEUTRAL_TAG_COLOR,
      createdAt: 0,
      cells: emptyCells(),
    });
  for (const entry of entries) {
    if (!inRange(entry, range)) continue;
    for (const id of entry.tags.length ? entry.tags : [NONE_ROW]) {
      let row = rows.get(id);
      if (!row) {
        row = { tagId: id, tagName: id, tagColor: NEUTRAL_TAG_COLOR, createdAt: now, cells: emptyCells() };
        rows.set(id, row);
      }
      row.cells[entry.category].push(entry);
    }
  }
  // Array.prototype.sort is stable, so equal times keep the map's order.
  return [...rows.values()]
    .filter((r) => CATEGORY_ORDER.some((c) => r.cells[c].length > 0))
    .sort((a, b) => a.createdAt - b.createdAt);
}

export function matrixCounts(rows: readonly MatrixRow[], entries: readonly Entry[], range: DateRange): MatrixCounts {
  let entryCount = 0;
  let riskCount = 0;
  for (const row of rows) {
    for (const c of CATEGORY_ORDER) entryCount += row.cells[c].length;
    riskCount += row.cells.risk.length;
  }
  const days = new Set(entries.filter((e) => inRange(e, range)).map((e) => e.date));
  return { rowCount: rows.length, entryCount, riskCount, activeDays: days.size };
}
