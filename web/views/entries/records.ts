import { CATEGORY_ORDER, type Entry, type EntryCategory } from "../../store/types";

// Records arrive from local storage and from sync peers, so a view cannot trust
// their shape. The views work on a cleaned copy; the stored record stays as it is.

export function isCategory(value: unknown): value is EntryCategory {
  return typeof value === "string" && (CATEGORY_ORDER as readonly string[]).includes(value);
}

export function clampProgress(value: unknown): number {
  const n = typeof value === "number" ? value : Number(value);
  if (!Number.isFinite(n)) return 0;
  return Math.min(100, Math.max(0, Math.round(n)));
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

function cleanTags(tags: unknown): string[] {
  if (!Array.isArray(tags)) return [];
  const ids = tags.filter((t): t is string => typeof t === "string");
  return ids.length === tags.length && new Set(ids).size === ids.length ? (tags as string[]) : [...new Set(ids)];
}

const cleaned = new WeakMap<Entry, Entry>();

// Returns the record itself when it is well formed, so memoised lists keep their identity.
export function cleanEntry(entry: Entry): Entry {
  const hit = cleaned.get(entry);
  if (hit) return hit;
  const tags = cleanTags(entry.tags);
  const category = isCategory(entry.category) ? entry.category : "progress";
  const progress = clampProgress(entry.progress);
  const heading = typeof entry.heading === "string" && entry.heading !== "" ? entry.heading : undefined;
  const dueDate = typeof entry.dueDate === "string" && entry.dueDate !== "" ? entry.dueDate : undefined;
  const fine =
    tags === entry.tags &&
    category === entry.category &&
    progress === entry.progress &&
    typeof entry.content === "string" &&
    typeof entry.date === "string" &&
    heading === entry.heading &&
    dueDate === entry.dueDate &&
    (entry.priority === "normal" || entry.priority === "important") &&
    typeof entry.createdAt === "number";
  const out: Entry = fine
    ? entry
    : {
        ...entry,
        id: text(entry.id),
        content: text(entry.content),
        heading,
        dueDate,
        tags,
        category,
        progress,
        priority: entry.priority === "important" ? "important" : "normal",
        date: text(entry.date),
        createdAt: Number.isFinite(entry.createdAt) ? entry.createdAt : 0,
      };
  cleaned.set(entry, out);
  return out;
}

export function cleanEntries(entries: readonly Entry[]): Entry[] {
  return Array.isArray(entries) ? entries.filter((e) => e !== null && typeof e === "object").map(cleanEntry) : [];
}

// Text cuts count UTF-16 code units, the unit of the string type itself.
export function cut(content: string, units: number): string {
  return content.length > units ? `${content.slice(0, units)}…` : content;
}
