// The schema migration run over the stored record lists: a backup first, each
// step in turn, the lists written back only when all of them fit.
import { KEYS, readStoredList, saveJson, trySaveJson } from "./recordStorage";
import type { StoredList } from "./recordStorage";
import { readItem, removeItem, writeItem } from "./storage";

export const SCHEMA_VERSION = 7;

export interface StoredData {
  entries: unknown;
  tags: unknown;
  categories: unknown;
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
