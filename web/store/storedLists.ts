// The record lists as a store starts with them: read, repaired, and the
// defaults where nothing is stored.
import { completeTags, isRecord, repairCategoryRecord, repairEntry, repairList, repairTagRecord } from "./recordRepair";
import { KEYS, readList, saveJson } from "./recordStorage";
import { DEFAULT_CATEGORIES, DEFAULT_TAGS, SAMPLE_ENTRIES } from "./seed";
import type { Entry, Tag, TagCategory } from "./types";
import { newId } from "./types";

// The default categories, fresh copies: what an empty category list falls back to.
export function defaultCategories(): TagCategory[] {
  return DEFAULT_CATEGORIES.map((c) => ({ ...c }));
}

export function normalizeTags(list: readonly Tag[]): Tag[] {
  const { list: out, rebuilt } = completeTags(list);
  if (rebuilt) saveJson(KEYS.tags, out);
  return out;
}

export function ensureCategories(list: readonly TagCategory[]): TagCategory[] {
  if (list.length > 0) return list as TagCategory[];
  const defaults = defaultCategories();
  saveJson(KEYS.categories, defaults);
  return defaults;
}

export interface LoadedLists {
  entries: Entry[];
  tags: Tag[];
  tagCategories: TagCategory[];
}

// Fresh ids given to stored records that have none, by the record's text and
// its place among records of the same text: reading the same stored list again
// in this page gives the same ids, until a save writes them back.
const givenIds = new Map<string, string[]>();

function storedIds(): (item: unknown) => () => string {
  const seen = new Map<string, number>();
  return (item) => () => {
    const text = JSON.stringify(item);
    const n = seen.get(text) ?? 0;
    seen.set(text, n + 1);
    let ids = givenIds.get(text);
    if (!ids) givenIds.set(text, (ids = []));
    while (ids.length <= n) ids.push(newId());
    return ids[n];
  };
}

function repairStored<T>(list: readonly unknown[], repair: (v: unknown, freshId: () => string) => T | null): T[] {
  const fresh = storedIds();
  return repairList(list, (item) => repair(item, fresh(item)));
}

// The one reader of `sw-entries`: the stored list with its records repaired, or
// null when nothing readable as a list is stored.
export function readStoredEntries(): Entry[] | null {
  const stored = readList(KEYS.entries);
  return stored.absent || stored.list === null ? null : repairStored(stored.list, repairEntry);
}

// The entry list at store creation: the samples while nothing is stored. A
// stored text that cannot be read is the user's data gone bad, not a fresh
// start: it shows as no entries rather than as samples that the next edit
// would save over it.
export function loadEntries(): Entry[] {
  const stored = readList(KEYS.entries);
  if (stored.absent) return SAMPLE_ENTRIES.slice();
  return stored.list === null ? [] : repairStored(stored.list, repairEntry);
}

export function loadTags(): Tag[] {
  const stored = readList(KEYS.tags);
  if (stored.absent) return DEFAULT_TAGS.map((t) => ({ ...t }));
  // Text that is not JSON shows the defaults, JSON that is no list no tags; the text stays.
  if (stored.list === null) return stored.json ? [] : DEFAULT_TAGS.map((t) => ({ ...t }));
  const value = stored.list;
  const records = value.filter(isRecord) as unknown as Tag[];
  // Items that are no records cannot be shown; the text stays until the next tag edit.
  const complete = records.length !== value.length ? completeTags(records).list : normalizeTags(records);
  return repairStored(complete, repairTagRecord);
}

export function loadCategories(): TagCategory[] {
  const stored = readList(KEYS.categories);
  // Absent or empty: the defaults are stored. Unreadable text is kept and the defaults only shown.
  if (stored.absent) return ensureCategories([]);
  if (stored.list === null) return defaultCategories();
  const list = repairStored(stored.list, repairCategoryRecord);
  if (list.length === 0 && stored.list.length > 0) return defaultCategories();
  return ensureCategories(list);
}

export function loadLists(): LoadedLists {
  const entries = loadEntries();
  const tags = loadTags();
  const tagCategories = loadCategories();
  return { entries, tags, tagCategories };
}
