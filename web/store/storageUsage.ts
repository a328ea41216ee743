// How full local storage is, counted as WebKit counts it: 5 MiB per origin, and
// each key and each value costs its length in bytes when none of its
// characters lies above U+00FF, twice its length otherwise.
import { KEYS, UNREADABLE_SUFFIX } from "./recordStorage";
import { readItem, storedKeys } from "./storage";

export const STORAGE_QUOTA_BYTES = 5 * 1024 * 1024;

// From this share of the quota on, the main layout warns.
export const WARN_SHARE = 0.8;

const WIDE = /[\u0100-\uffff]/;

export function textBytes(text: string): number {
  return WIDE.test(text) ? text.length * 2 : text.length;
}

export function itemBytes(key: string, value: string | null): number {
  return value === null ? 0 : textBytes(key) + textBytes(value);
}

// A copy the program keeps of data it could not use: a list it could not read,
// or the lists as they stood before a migration.
export interface KeptCopy {
  key: string;
  bytes: number;
}

export interface StorageUsage {
  used: number;
  // The entries, tags and categories.
  records: number;
  copies: KeptCopy[];
}

const RECORD_KEYS: readonly string[] = [KEYS.entries, KEYS.tags, KEYS.categories];

export function isKeptCopy(key: string): boolean {
  return key.endsWith(UNREADABLE_SUFFIX) || key.startsWith(KEYS.dataBackup) || key.startsWith(KEYS.failedBackup);
}

// One look at every key: lengths and one scan that stops at the first wide
// character, which Chinese text has near its start.
export function measureStorage(): StorageUsage {
  let used = 0;
  let records = 0;
  const copies: KeptCopy[] = [];
  for (const key of storedKeys()) {
    const bytes = itemBytes(key, readItem(key));
    used += bytes;
    if (RECORD_KEYS.includes(key)) records += bytes;
    else if (isKeptCopy(key)) copies.push({ key, bytes });
  }
  copies.sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  return { used, records, copies };
}

export const usedShare = (u: StorageUsage): number => u.used / STORAGE_QUOTA_BYTES;

// "3.5 GB", "1.2 MB", "340 KB", "12 B", in units of 1,024.
export function formatBytes(bytes: number): string {
  if (bytes >= 1024 * 1024 * 1024) return `${(bytes / (1024 * 1024 * 1024)).toFixed(1)} GB`;
  if (bytes >= 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
  if (bytes >= 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${bytes} B`;
}

export const formatShare = (u: StorageUsage): string => `${Math.floor(usedShare(u) * 100)}%`;
