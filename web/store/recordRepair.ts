// The one check of a record's shape. Stored and synced records can hold
// anything; every record passes through here on its way into the store, and
// everything past the store reads them as typed. A repair makes a copy only of
// a record that needs it, and that copy reaches storage only with the next
// edit of its list.
import { dateFromLocal, isDateText } from "./dates";
import { CATEGORY_ORDER, newId } from "./types";
import type { Entry, EntryCategory, Tag, TagCategory } from "./types";

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function asInteger(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.round(value) : fallback;
}

// A whole percentage in 0..100: a number, or the text of one as older builds
// and other devices may have stored it; anything else counts as 0.
export function clampProgress(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  if (!Number.isFinite(n)) return 0;
  return Math.min(100, Math.max(0, Math.round(n)));
}

function isCategory(value: unknown): value is EntryCategory {
  return typeof value === "string" && (CATEGORY_ORDER as readonly string[]).includes(value);
}

const isText = (v: unknown): v is string => typeof v === "string";
const isStamp = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function uniqueTexts(value: unknown): string[] {
  return Array.isArray(value) ? [...new Set(value.filter(isText))] : [];
}

function tagsFine(tags: unknown): boolean {
  return Array.isArray(tags) && tags.every(isText) && new Set(tags).size === tags.length;
}

// A date that is no calendar day in YYYY-MM-DD puts the entry on the day it was written.
function dayOf(date: unknown, createdAt: number): string {
  if (isText(date) && isDateText(date)) return date;
  return createdAt > 0 ? dateFromLocal(new Date(createdAt)) : "";
}

// Records without an id must not share one, or deleting one deletes them all,
// and a deletion without an id is refused by the sync server.
function idOf(id: unknown, freshId: () => string): string {
  return typeof id === "string" && id !== "" ? id : typeof id === "number" ? String(id) : freshId();
}

function entryFine(e: Record<string, unknown>): boolean {
  return (
    typeof e.id === "string" &&
    e.id !== "" &&
    isText(e.content) &&
    tagsFine(e.tags) &&
    isCategory(e.category) &&
    Number.isInteger(e.progress) &&
    (e.progress as number) >= 0 &&
    (e.progress as number) <= 100 &&
    (e.priority === "normal" || e.priority === "important") &&
    isText(e.date) &&
    isDateText(e.date) &&
    isStamp(e.createdAt) &&
    (e.updatedAt === undefined || isStamp(e.updatedAt)) &&
    (e.heading === undefined || (isText(e.heading) && e.heading !== "")) &&
    (e.dueDate === undefined || (isText(e.dueDate) && isDateText(e.dueDate)))
  );
}

export function repairEntry(value: unknown, freshId: () => string = newId): Entry | null {
  if (!isRecord(value)) return null;
  if (entryFine(value)) return value as unknown as Entry;
  const createdAt = asInteger(value.createdAt, 0);
  const fixed = {
    ...value,
    id: idOf(value.id, freshId),
    content: isText(value.content) ? value.content : "",
    tags: uniqueTexts(value.tags),
    category: isCategory(value.category) ? value.category : "progress",
    progress: clampProgress(value.progress),
    priority: value.priority === "important" ? "important" : "normal",
    date: dayOf(value.date, createdAt),
    createdAt,
  } as Record<string, unknown>;
  if (!isText(fixed.heading) || fixed.heading === "") delete fixed.heading;
  if (!isText(fixed.dueDate) || !isDateText(fixed.dueDate)) delete fixed.dueDate;
  if (fixed.updatedAt !== undefined && !isStamp(fixed.updatedAt)) delete fixed.updatedAt;
  return fixed as unknown as Entry;
}

export function repairTagRecord(value: unknown, freshId: () => string = newId): Tag | null {
  if (!isRecord(value)) return null;
  const t = value as unknown as Tag;
  if (
    typeof t.id === "string" &&
    t.id !== "" &&
    typeof t.name === "string" &&
    typeof t.color === "string" &&
    typeof t.categoryId === "string"
  )
    return t;
  return {
    ...t,
    id: idOf(t.id, freshId),
    name: typeof t.name === "string" ? t.name : "",
    color: typeof t.color === "string" ? t.color : "",
    categoryId: typeof t.categoryId === "string" ? t.categoryId : "cat-1",
  };
}

export function repairCategoryRecord(value: unknown, freshId: () => string = newId): TagCategory | null {
  if (!isRecord(value)) return null;
  const c = value as unknown as TagCategory;
  if (
    typeof c.id === "string" &&
    c.id !== "" &&
    typeof c.name === "string" &&
    typeof c.order === "number" &&
    typeof c.createdAt === "number"
  )
    return c;
  return {
    ...c,
    id: idOf(c.id, freshId),
    name: typeof c.name === "string" ? c.name : "",
    order: typeof c.order === "number" && Number.isFinite(c.order) ? c.order : asInteger(c.createdAt, 0),
    createdAt: asInteger(c.createdAt, 0),
  };
}

// Tags stored before they had a category or a creation time get both; `rebuilt`
// says whether any did.
export function completeTags(list: readonly Tag[]): { list: Tag[]; rebuilt: boolean } {
  const now = Date.now();
  let rebuilt = false;
  const out = list.map((tag, i) => {
    if (tag.createdAt != null && tag.categoryId != null) return tag;
    rebuilt = true;
    return {
      id: tag.id,
      name: tag.name,
      color: tag.color,
      categoryId: typeof tag.categoryId === "string" && tag.categoryId !== "" ? tag.categoryId : "cat-1",
      createdAt: tag.createdAt != null ? tag.createdAt : now + i,
    };
  });
  return { list: out, rebuilt };
}

// The list itself when no record needed a repair, else a repaired copy without
// the items that are no records.
export function repairList<T>(list: readonly unknown[], repair: (v: unknown) => T | null): T[] {
  if (!Array.isArray(list)) return [];
  let changed = false;
  const out: T[] = [];
  for (const item of list) {
    const fixed = repair(item);
    if (fixed !== item || fixed === null) changed = true;
    if (fixed !== null) out.push(fixed);
  }
  return changed ? out : (list as T[]);
}
