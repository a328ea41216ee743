// The record lists in local storage: whole-list reads and writes, the schema
// migration run, and the repairs made when the lists are loaded.
import { DEFAULT_CATEGORIES, DEFAULT_TAGS, SAMPLE_ENTRIES } from "./seed";
import type { Entry, Tag, TagCategory } from "./types";
import { newId } from "./types";
import { commitItem, readItem, removeItem, writeItem } from "./storage";
import type { Written } from "./storage";

export const SCHEMA_VERSION = 7;

export const KEYS = {
  entries: "sw-entries",
  tags: "sw-tags",
  categories: "sw-categories",
  version: "sw-version",
  dataBackup: "sw-data-backup-",
  failedBackup: "sw-backup-",
} as const;

// A stored list that could not be read is copied to its key plus this suffix
// before the first write replaces it.
export const UNREADABLE_SUFFIX = "-unreadable";

export interface StoredData {
  entries: unknown;
  tags: unknown;
  categories: unknown;
}

const MISSING = Symbol("missing");

// The parsed value, or MISSING when the key is absent, empty, unreadable or not JSON.
function readParsed(key: string): unknown {
  const text = readItem(key);
  if (text === null || text === "") return MISSING;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return MISSING;
  }
}

// What is stored, unchecked, or the fallback when nothing usable is.
export function loadJson(key: string, fallback: unknown): unknown {
  const value = readParsed(key);
  return value === MISSING ? fallback : value;
}

// Whether the whole text was stored; callers that must not go on after a
// refused write (the migration's backup) check it, all others ignore it.
export function trySaveJson(key: string, value: unknown): boolean {
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  return text !== undefined && writeItem(key, text);
}

export function saveJson(key: string, value: unknown): void {
  trySaveJson(key, value);
}

// Records are never changed in place (actions replace them), so each record's
// JSON text is kept and the list text is put together from those pieces. The
// result is exactly JSON.stringify(list); only new or replaced records are
// serialised again.
let recordJson = new WeakMap<object, string>();

export function listJson(list: readonly object[]): string {
  let text = "[";
  for (let i = 0; i < list.length; i++) {
    const r = list[i];
    let piece = typeof r === "object" && r !== null ? recordJson.get(r) : undefined;
    if (piece === undefined) {
      piece = JSON.stringify(r) ?? "null";
      if (typeof r === "object" && r !== null) recordJson.set(r, piece);
    }
    text += i === 0 ? piece : "," + piece;
  }
  return text + "]";
}

export function forgetListJson(): void {
  recordJson = new WeakMap();
}

// Keys whose stored text this page could not read as a list.
const unreadable = new Set<string>();

function readsAsList(text: string): boolean {
  if (text === "") return true;
  try {
    return Array.isArray(JSON.parse(text));
  } catch {
    return false;
  }
}

// Writes a whole record list and answers once it is kept (on disk when the
// shell holds the storage); after a refusal the previous text stays. Before
// the first write over a list that could not be read, its text is kept aside,
// once: a later failure never replaces what an earlier one kept. When that
// copy cannot be made the list is not written either.
export async function saveList(key: string, list: readonly object[]): Promise<Written> {
  if (unreadable.has(key)) {
    // Writes that come while the copy is on its way wait for the same copy.
    let kept = keepingAside.get(key);
    if (!kept) keepingAside.set(key, (kept = keepAside(key)));
    const done = await kept;
    keepingAside.delete(key);
    if (!done.ok) return done;
    unreadable.delete(key);
  }
  return commitItem(key, listJson(list));
}

const keepingAside = new Map<string, Promise<Written>>();

function keepAside(key: string): Promise<Written> {
  const aside = key + UNREADABLE_SUFFIX;
  const text = readItem(key);
  if (text === null || readsAsList(text) || readItem(aside) !== null) return Promise.resolve({ ok: true });
  return commitItem(aside, text);
}

interface Timestamped {
  createdAt?: number | null;
  updatedAt?: number | null;
}

function fillUpdatedAt(list: unknown, now: number): unknown[] {
  if (!Array.isArray(list)) throw new TypeError("stored list is not an array");
  return list.map((item: Timestamped) => {
    if (item.updatedAt) return item;
    return { ...item, updatedAt: item.createdAt || now };
  });
}

export function migrateToV7(data: StoredData): StoredData {
  const now = Date.now();
  return {
    entries: fillUpdatedAt(data.entries, now),
    tags: fillUpdatedAt(data.tags, now),
    categories: fillUpdatedAt(data.categories, now),
  };
}

export const MIGRATIONS: Readonly<Record<number, (data: StoredData) => StoredData>> = {
  6: (data) => data,
  7: migrateToV7,
};

const LISTS = [
  ["entries", KEYS.entries],
  ["tags", KEYS.tags],
  ["categories", KEYS.categories],
] as const;

type StoredList = { state: "absent" } | { state: "text"; text: string } | { state: "json"; value: unknown };

function readStoredList(key: string): StoredList {
  const text = readItem(key);
  if (text === null || text === "") return { state: "absent" };
  try {
    return { state: "json", value: JSON.parse(text) as unknown };
  } catch {
    return { state: "text", text };
  }
}

// A backup holds each list as stored: an absent list as an empty one, and text
// that is not JSON as that text (a JSON string), so nothing of it is lost.
function backupOf(stored: Record<keyof StoredData, StoredList>, data: StoredData): StoredData {
  const one = (name: keyof StoredData): unknown => {
    const s = stored[name];
    return s.state === "text" ? s.text : s.state === "absent" ? [] : data[name];
  };
  return { entries: one("entries"), tags: one("tags"), categories: one("categories") };
}

export function runMigrations(): void {
  const text = readItem(KEYS.version);
  let version = 0;
  if (text !== null && text !== "") {
    // A version we cannot read may come from a build we do not know: touch nothing.
    if (!/^\s*\d+\s*$/.test(text)) {
      console.warn(`sw-version "${text}" is not a schema version; stored data left as it is`);
      return;
    }
    version = parseInt(text, 10);
  }
  if (version >= SCHEMA_VERSION) return;
  if (version === 0) {
    saveJson(KEYS.version, SCHEMA_VERSION);
    return;
  }
  const stored = {} as Record<keyof StoredData, StoredList>;
  let data = {} as StoredData;
  for (const [name, key] of LISTS) {
    stored[name] = readStoredList(key);
    const s = stored[name];
    // The steps see an absent or unreadable list as empty; it is not written back.
    data[name] = s.state === "json" ? s.value : [];
  }
  // Without its backup the run does not go on; the next start tries again.
  const backupKey = KEYS.dataBackup + version;
  if (!trySaveJson(backupKey, backupOf(stored, data))) return;
  let failed = false;
  for (let n = version + 1; n <= SCHEMA_VERSION; n++) {
    const step = MIGRATIONS[n];
    if (!step) continue;
    try {
      data = step(data);
    } catch (err) {
      console.error(`Migration to v${n} failed:`, err);
      saveJson(KEYS.failedBackup + version, backupOf(stored, data));
      failed = true;
      break;
    }
  }
  // An absent list stays absent, so its defaults still apply; unreadable text stays as it is.
  const pending = LISTS.filter(([name]) => stored[name].state === "json").map(
    ([name, key]) => [key, JSON.stringify(data[name])] as const,
  );
  let unstored = storeAll(pending);
  if (unstored.length > 0 && !failed) {
    // The backup is a second copy of the lists, and may be what leaves them no
    // room. The lists not stored are still as they were read, so it can go.
    removeItem(backupKey);
    unstored = storeAll(unstored);
  }
  if (unstored.length > 0) return;
  // The backup goes once the lists are in place, unless a step failed: it
  // then keeps what the steps never reached.
  if (trySaveJson(KEYS.version, SCHEMA_VERSION) && !failed) removeItem(backupKey);
}

// Stores each text and reads it back; gives the ones that did not land.
function storeAll(items: readonly (readonly [string, string])[]): (readonly [string, string])[] {
  return items.filter(([key, text]) => !writeItem(key, text) || readItem(key) !== text);
}

// ---- loading the lists for a store --------------------------------------

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function asInteger(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.round(value) : fallback;
}

export function clampProgress(value: unknown): number {
  const n = asInteger(value, 0);
  return n < 0 ? 0 : n > 100 ? 100 : n;
}

// Views read these fields without testing them; a broken record is shown with
// what it has. The copy is made only for a record that needs it, and reaches
// storage only with the next edit of the list.
export function repairEntry(value: unknown, freshId: () => string = newId): Entry | null {
  if (!isRecord(value)) return null;
  const e = value as unknown as Entry;
  const tagsOk = Array.isArray(e.tags) && e.tags.every((t) => typeof t === "string");
  const ok =
    typeof e.id === "string" &&
    e.id !== "" &&
    typeof e.content === "string" &&
    tagsOk &&
    typeof e.date === "string" &&
    typeof e.createdAt === "number" &&
    Number.isInteger(e.progress) &&
    e.progress >= 0 &&
    e.progress <= 100 &&
    (e.heading === undefined || typeof e.heading === "string") &&
    (e.dueDate === undefined || typeof e.dueDate === "string");
  if (ok) return e;
  const fixed: Entry = {
    ...e,
    id: idOf(e.id, freshId),
    content: typeof e.content === "string" ? e.content : "",
    tags: Array.isArray(e.tags) ? (e.tags as unknown[]).filter((t): t is string => typeof t === "string") : [],
    date: typeof e.date === "string" ? e.date : "",
    createdAt: asInteger(e.createdAt, 0),
    progress: clampProgress(e.progress),
  };
  if (typeof fixed.heading !== "string") delete fixed.heading;
  if (typeof fixed.dueDate !== "string") delete fixed.dueDate;
  return fixed;
}

// Records without an id must not share one, or deleting one deletes them all,
// and a deletion without an id is refused by the sync server.
function idOf(id: unknown, freshId: () => string): string {
  return typeof id === "string" && id !== "" ? id : typeof id === "number" ? String(id) : freshId();
}

function repairTag(t: Tag, freshId: () => string = newId): Tag {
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

export function repairTagRecord(value: unknown, freshId: () => string = newId): Tag | null {
  return isRecord(value) ? repairTag(value as unknown as Tag, freshId) : null;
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

// The default categories, fresh copies: what an empty category list falls back to.
export function defaultCategories(): TagCategory[] {
  return DEFAULT_CATEGORIES.map((c) => ({ ...c }));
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

function rebuildTags(list: readonly Tag[]): { list: Tag[]; rebuilt: boolean } {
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

export function normalizeTags(list: readonly Tag[]): Tag[] {
  const { list: out, rebuilt } = rebuildTags(list);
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

// A stored list: absent (no key or an empty text), unreadable (not JSON, or
// JSON that is no list; noted so that its text is kept aside before the first
// write), or the parsed list.
type ListText = { absent: true } | { absent: false; list: unknown[] } | { absent: false; list: null; json: boolean };

function readList(key: string): ListText {
  const stored = readStoredList(key);
  if (stored.state === "absent") return { absent: true };
  if (stored.state === "json" && Array.isArray(stored.value)) return { absent: false, list: stored.value };
  if (!unreadable.has(key)) console.warn(`${key} could not be read; its text is kept`);
  unreadable.add(key);
  return { absent: false, list: null, json: stored.state === "json" };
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

function repairStoredEntries(list: unknown[]): Entry[] {
  const fresh = storedIds();
  return repairList(list, (item) => repairEntry(item, fresh(item)));
}

// Another record list, read through the same door: its items as stored, or
// none when nothing readable as a list is stored. An unreadable text is noted,
// so that saveList keeps it aside before the first write replaces it.
export function loadRecordList(key: string): unknown[] {
  const stored = readList(key);
  return stored.absent || stored.list === null ? [] : stored.list;
}

// The one reader of `sw-entries`: the stored list with its records repaired, or
// null when nothing readable as a list is stored.
export function readStoredEntries(): Entry[] | null {
  const stored = readList(KEYS.entries);
  return stored.absent || stored.list === null ? null : repairStoredEntries(stored.list);
}

// The entry list at store creation: the samples while nothing is stored. A
// stored text that cannot be read is the user's data gone bad, not a fresh
// start: it shows as no entries rather than as samples that the next edit
// would save over it.
export function loadEntries(): Entry[] {
  const stored = readList(KEYS.entries);
  if (stored.absent) return SAMPLE_ENTRIES.slice();
  return stored.list === null ? [] : repairStoredEntries(stored.list);
}

function repairStoredTags(list: readonly Tag[]): Tag[] {
  const fresh = storedIds();
  return list.map((t) => repairTag(t, fresh(t)));
}

export function loadTags(): Tag[] {
  const stored = readList(KEYS.tags);
  if (stored.absent) return DEFAULT_TAGS.map((t) => ({ ...t }));
  // Text that is not JSON shows the defaults, JSON that is no list no tags; the text stays.
  if (stored.list === null) return stored.json ? [] : DEFAULT_TAGS.map((t) => ({ ...t }));
  const value = stored.list;
  const records = value.filter(isRecord) as unknown as Tag[];
  if (records.length !== value.length) {
    // Items that are no records cannot be shown; the text stays until the next tag edit.
    return repairStoredTags(rebuildTags(records).list);
  }
  return repairStoredTags(normalizeTags(records));
}

export function loadCategories(): TagCategory[] {
  const stored = readList(KEYS.categories);
  // Absent or empty: the defaults are stored. Unreadable text is kept and the defaults only shown.
  if (stored.absent) return ensureCategories([]);
  if (stored.list === null) return defaultCategories();
  const fresh = storedIds();
  const list = repairList(stored.list, (item) => repairCategoryRecord(item, fresh(item)));
  if (list.length === 0 && stored.list.length > 0) return defaultCategories();
  return ensureCategories(list);
}

export function loadLists(): LoadedLists {
  const entries = loadEntries();
  const tags = loadTags();
  const tagCategories = loadCategories();
  return { entries, tags, tagCategories };
}
