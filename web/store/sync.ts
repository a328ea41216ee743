// What the store needs of the sync client: the default sync state, the pending
// deletions (kept in local storage so a deletion made just before the program
// closes still reaches the server) and the push that the store schedules.
import { readItem, writeItem } from "./storage";
import type { SyncMeta, Tombstone, TombstoneKind } from "./types";

export const DELETIONS_KEY = "sw-sync-deletions";

export function defaultSyncMeta(): SyncMeta {
  return {
    lastSyncAt: null,
    lastPushAt: null,
    serverUrl: "http://127.0.0.1:3000",
    deviceId: "",
    cardKey: "",
    token: null,
    wsConnected: false,
  };
}

export function isLoggedIn(meta: SyncMeta): boolean {
  return meta.cardKey !== "" && meta.token !== null && meta.token !== "";
}

function isTombstone(value: unknown): value is Tombstone {
  if (typeof value !== "object" || value === null) return false;
  const t = value as Tombstone;
  return (
    (t.type === "entry" || t.type === "tag" || t.type === "tagCategory") &&
    typeof t.id === "string" &&
    typeof t.updatedAt === "number"
  );
}

// Mirrors the stored list so that deletions survive a storage that refuses writes.
let memory: Tombstone[] = [];

// Null when the stored text is no JSON.
function readStored(): Tombstone[] | null {
  const text = readItem(DELETIONS_KEY);
  if (text === null || text === "") return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter(isTombstone) : [];
  } catch {
    return null;
  }
}

// A refused write keeps the list in memory for this page's life.
function store(list: Tombstone[]): void {
  memory = list;
  writeItem(DELETIONS_KEY, JSON.stringify(list));
}

// Reads the stored list each time: the other window may have added to it.
export function pendingDeletions(): Tombstone[] {
  const stored = readStored();
  if (stored === null) return memory.slice();
  const seen = new Set(stored.map(tombstoneKey));
  const extra = memory.filter((t) => !seen.has(tombstoneKey(t)));
  return extra.length ? stored.concat(extra) : stored;
}

function tombstoneKey(t: Tombstone): string {
  return `${t.type}\u0000${t.id}\u0000${t.updatedAt}`;
}

export function recordDeletion(type: TombstoneKind, id: string, updatedAt: number): void {
  const list = pendingDeletions();
  list.push({ type, id, updatedAt });
  store(list);
}

// The sync client calls this once a push has carried these deletions.
export function clearPendingDeletions(sent: readonly Tombstone[]): void {
  const done = new Set(sent.map(tombstoneKey));
  store(pendingDeletions().filter((t) => !done.has(tombstoneKey(t))));
}

export interface PushResult {
  ok: boolean;
  [key: string]: unknown;
}

export type PushTransport = () => Promise<PushResult>;

let transport: PushTransport | null = null;

// The store hands over how to read its sync state; this keeps the module free of
// an import cycle with the store.
let readSyncMeta: () => SyncMeta = defaultSyncMeta;

export function connectSyncMeta(read: () => SyncMeta): void {
  readSyncMeta = read;
}

// The sync client installs the request that sends the changes.
export function setPushTransport(fn: PushTransport | null): void {
  transport = fn;
}

export async function pushChanges(): Promise<PushResult> {
  if (!isLoggedIn(readSyncMeta()) || !transport) return { ok: false };
  try {
    return await transport();
  } catch {
    return { ok: false };
  }
}

export function resetSyncForTests(): void {
  memory = [];
  transport = null;
}
