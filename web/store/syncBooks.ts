// The store's sync books, kept in local storage so that they outlive the page:
// the pending deletions, the records changed here since the last push that
// carried them, the sync key the local records belong to, the records kept
// here from another key, and which entries carried a deleted tag; and the
// default sync state.
import { readItem, writeItem } from "./storage";
import type { SyncMeta, Tombstone, TombstoneKind } from "./types";

export const DELETIONS_KEY = "sw-sync-deletions";
export const CHANGES_KEY = "sw-sync-changes";
export const ACCOUNT_KEY = "sw-sync-account";
export const HELD_KEY = "sw-sync-held";
export const CARRIERS_KEY = "sw-sync-tag-carriers";

export const RECORD_KINDS: readonly TombstoneKind[] = ["entry", "tag", "tagCategory"];

export function defaultSyncMeta(): SyncMeta {
  return {
    lastSyncAt: null,
    lastPushAt: null,
    serverUrl: "http://127.0.0.1:3000",
    deviceId: "",
    cardKey: "",
    token: null,
    wsConnected: false,
    loginLost: false,
    refused: 0,
  };
}

export function isLoggedIn(meta: SyncMeta): boolean {
  return meta.cardKey !== "" && meta.token !== null && meta.token !== "";
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isKind(value: unknown): value is TombstoneKind {
  return value === "entry" || value === "tag" || value === "tagCategory";
}

// One JSON value in local storage. Read again each time, since the other window
// may have written it; after a refused write the copy in memory holds for this
// page's life (or until a write lands), so nothing recorded is lost.
class Book<T> {
  private memory: T;
  private refused = false;

  constructor(
    private readonly key: string,
    private readonly parse: (value: unknown) => T,
    private readonly empty: () => T,
  ) {
    this.memory = empty();
  }

  read(): T {
    if (this.refused) return this.memory;
    const text = readItem(this.key);
    if (text === null || text === "") return this.empty();
    try {
      return this.parse(JSON.parse(text));
    } catch {
      return this.memory;
    }
  }

  write(value: T): void {
    this.memory = value;
    this.refused = !writeItem(this.key, JSON.stringify(value));
  }

  reset(): void {
    this.memory = this.empty();
    this.refused = false;
  }
}

const books: Book<unknown>[] = [];
function book<T>(key: string, parse: (value: unknown) => T, empty: () => T): Book<T> {
  const b = new Book(key, parse, empty);
  books.push(b);
  return b;
}

// ---- pending deletions ------------------------------------------------------

function isTombstone(value: unknown): value is Tombstone {
  return isObject(value) && isKind(value.type) && typeof value.id === "string" && typeof value.updatedAt === "number";
}

const deletions = book<Tombstone[]>(
  DELETIONS_KEY,
  (v) => (Array.isArray(v) ? v.filter(isTombstone) : []),
  () => [],
);

function tombstoneKey(t: Tombstone): string {
  return `${t.type}\u0000${t.id}\u0000${t.updatedAt}`;
}

export function pendingDeletions(): Tombstone[] {
  return deletions.read().slice();
}

// A record without an id has no deletion the server could take.
export function recordDeletion(type: TombstoneKind, id: string, updatedAt: number): void {
  if (id === "") return;
  deletions.write([...deletions.read(), { type, id, updatedAt }]);
}

// The sync client calls this once a push has carried these deletions, or when
// they lost to a newer copy.
export function clearPendingDeletions(sent: readonly Tombstone[]): void {
  if (sent.length === 0) return;
  const done = new Set(sent.map(tombstoneKey));
  deletions.write(deletions.read().filter((t) => !done.has(tombstoneKey(t))));
}

// ---- records changed here ---------------------------------------------------

// Each changed record with the number of its latest change: a push clears only
// the changes it carried, so a change made while it was under way stays due.
interface Changes {
  n: number;
  changed: Record<TombstoneKind, Record<string, number>>;
}

function noChanges(): Changes {
  return { n: 0, changed: { entry: {}, tag: {}, tagCategory: {} } };
}

function parseChanges(v: unknown): Changes {
  const out = noChanges();
  if (!isObject(v)) return out;
  if (typeof v.n === "number" && Number.isFinite(v.n)) out.n = v.n;
  const changed = isObject(v.changed) ? v.changed : {};
  for (const kind of RECORD_KINDS) {
    const ids = changed[kind];
    if (!isObject(ids)) continue;
    for (const [id, seq] of Object.entries(ids)) if (typeof seq === "number") out.changed[kind][id] = seq;
  }
  return out;
}

const changes = book<Changes>(CHANGES_KEY, parseChanges, noChanges);

export type ChangedIds = Partial<Record<TombstoneKind, readonly string[]>>;

// The store calls this for every record it changed on behalf of the user.
export function markChanged(ids: ChangedIds): void {
  const c = changes.read();
  let any = false;
  for (const kind of RECORD_KINDS) {
    for (const id of ids[kind] ?? []) {
      if (id === "") continue;
      c.changed[kind][id] = ++c.n;
      any = true;
    }
  }
  if (any) changes.write(c);
}

// The changed records of each kind with the number of their latest change.
export type ChangeSnapshot = Record<TombstoneKind, Map<string, number>>;

export function pendingChanges(): ChangeSnapshot {
  const c = changes.read();
  const out = {} as ChangeSnapshot;
  for (const kind of RECORD_KINDS) out[kind] = new Map(Object.entries(c.changed[kind]));
  return out;
}

// Clears the changes a push carried, unless the record was changed again since.
export function clearChanges(sent: Partial<Record<TombstoneKind, ReadonlyMap<string, number>>>): void {
  const c = changes.read();
  let any = false;
  for (const kind of RECORD_KINDS) {
    for (const [id, seq] of sent[kind] ?? []) {
      if (c.changed[kind][id] === seq) {
        delete c.changed[kind][id];
        any = true;
      }
    }
  }
  if (any) changes.write(c);
}

export function forgetAllChanges(): void {
  changes.write(noChanges());
  deletions.write([]);
}

// ---- the sync key the local records belong to -------------------------------

// `key` is a fingerprint of the sync key, never the key itself: derived with
// `rounds` of PBKDF2 from `salt` (this installation's, hexadecimal), or, kept
// before fingerprints were salted, without either. `full` says the
// local records have not all reached that key's store yet (the first login on
// this device), so the next push sends them all. `server` and `pulledAt` are
// the server and its time of the last pull from it, so that a later start asks
// only for what changed since.
export interface SyncAccount {
  key: string;
  full: boolean;
  salt?: string;
  rounds?: number;
  server?: string;
  pulledAt?: number;
}

// A stored count beyond this would hold a login up for minutes.
const MAX_ROUNDS = 10_000_000;

const account = book<SyncAccount | null>(
  ACCOUNT_KEY,
  (v) =>
    isObject(v) && typeof v.key === "string" && v.key !== ""
      ? {
          key: v.key,
          full: v.full === true,
          ...(typeof v.salt === "string" && /^[0-9a-f]{32}$/.test(v.salt) ? { salt: v.salt } : {}),
          ...(Number.isInteger(v.rounds) && (v.rounds as number) > 0 && (v.rounds as number) <= MAX_ROUNDS
            ? { rounds: v.rounds as number }
            : {}),
          ...(typeof v.server === "string" ? { server: v.server } : {}),
          ...(typeof v.pulledAt === "number" ? { pulledAt: v.pulledAt } : {}),
        }
      : null,
  () => null,
);

export function syncAccount(): SyncAccount | null {
  return account.read();
}

export function setSyncAccount(value: SyncAccount): void {
  account.write(value);
}

// ---- records kept here from another sync key --------------------------------

type IdSets = Record<TombstoneKind, string[]>;

function noIds(): IdSets {
  return { entry: [], tag: [], tagCategory: [] };
}

function parseIds(v: unknown): IdSets {
  const out = noIds();
  if (!isObject(v)) return out;
  for (const kind of RECORD_KINDS) {
    const list = v[kind];
    if (Array.isArray(list)) out[kind] = list.filter((id): id is string => typeof id === "string");
  }
  return out;
}

const held = book<IdSets>(HELD_KEY, parseIds, noIds);

export function heldIds(): Record<TombstoneKind, Set<string>> {
  const h = held.read();
  return { entry: new Set(h.entry), tag: new Set(h.tag), tagCategory: new Set(h.tagCategory) };
}

export function holdRecords(ids: Record<TombstoneKind, readonly string[]>): void {
  const h = held.read();
  for (const kind of RECORD_KINDS) h[kind] = [...new Set([...h[kind], ...ids[kind]])];
  held.write(h);
}

// A record pulled from the current key's store, or gone here, is no longer kept apart.
export function releaseHeld(kind: TombstoneKind, ids: Iterable<string>): void {
  const h = held.read();
  if (h[kind].length === 0) return;
  const drop = new Set(ids);
  const left = h[kind].filter((id) => !drop.has(id));
  if (left.length === h[kind].length) return;
  h[kind] = left;
  held.write(h);
}

// ---- entries that carried a deleted tag ------------------------------------

// Per deleted tag, each entry that carried it with the entry's `updatedAt` at
// that moment: a tag that comes back goes back on them, and an entry changed
// since (whose pushed copy lacks the tag) is sent again.
export type Carriers = Record<string, [string, number][]>;

function parseCarriers(v: unknown): Carriers {
  const out: Carriers = {};
  if (!isObject(v)) return out;
  for (const [tagId, list] of Object.entries(v)) {
    if (!Array.isArray(list)) continue;
    out[tagId] = list.filter(
      (p): p is [string, number] => Array.isArray(p) && typeof p[0] === "string" && typeof p[1] === "number",
    );
  }
  return out;
}

const carriers = book<Carriers>(CARRIERS_KEY, parseCarriers, () => ({}));

export function rememberCarriers(tagId: string, entries: readonly [string, number][]): void {
  if (entries.length === 0) return;
  const c = carriers.read();
  const known = new Map(c[tagId] ?? []);
  for (const [id, at] of entries) known.set(id, at);
  c[tagId] = [...known];
  carriers.write(c);
}

export function carriersOf(tagIds: Iterable<string>): Carriers {
  const c = carriers.read();
  const out: Carriers = {};
  for (const id of tagIds) if (c[id]) out[id] = c[id];
  return out;
}

export function forgetCarriers(tagIds: Iterable<string>): void {
  const c = carriers.read();
  let any = false;
  for (const id of tagIds) {
    if (c[id]) {
      delete c[id];
      any = true;
    }
  }
  if (any) carriers.write(c);
}

export function resetSyncForTests(): void {
  for (const b of books) b.reset();
}
