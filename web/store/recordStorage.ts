// The record lists' keys in local storage, and reading and writing a list
// whole. A stored text that cannot be read as a list is never written over
// before it has been kept aside.
import { commitItem, readItem, writeItem } from "./storage";
import type { Written } from "./storage";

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

export type StoredList = { state: "absent" } | { state: "text"; text: string } | { state: "json"; value: unknown };

export function readStoredList(key: string): StoredList {
  const text = readItem(key);
  if (text === null || text === "") return { state: "absent" };
  try {
    return { state: "json", value: JSON.parse(text) as unknown };
  } catch {
    return { state: "text", text };
  }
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
const recordJson = new WeakMap<object, string>();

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

// A stored list: absent (no key or an empty text), unreadable (not JSON, or
// JSON that is no list; noted so that its text is kept aside before the first
// write), or the parsed list.
export type ListText =
  { absent: true } | { absent: false; list: unknown[] } | { absent: false; list: null; json: boolean };

export function readList(key: string): ListText {
  const stored = readStoredList(key);
  if (stored.state === "absent") return { absent: true };
  if (stored.state === "json" && Array.isArray(stored.value)) return { absent: false, list: stored.value };
  if (!unreadable.has(key)) console.warn(`${key} could not be read; its text is kept`);
  unreadable.add(key);
  return { absent: false, list: null, json: stored.state === "json" };
}

// Another record list, read through the same door: its items as stored, or
// none when nothing readable as a list is stored. An unreadable text is noted,
// so that saveList keeps it aside before the first write replaces it.
export function loadRecordList(key: string): unknown[] {
  const stored = readList(key);
  return stored.absent || stored.list === null ? [] : stored.list;
}
