// The sync client: login with the sync key, push of what changed here and of
// the deletions, pull with last-writer-wins merge, and the change-notice socket
// with polling while it is down. The login itself is not stored: every run
// starts logged out. What is due for the next push is kept by the store's sync
// books (../../store/syncBooks), so it outlives a restart. The store reaches
// the push through `sendChanges`, which the frame connects as the program starts.
import { pushChanges as storePush, useAppStore } from "../../store/appStore";
import {
  RECORD_KINDS,
  clearChanges,
  clearPendingDeletions,
  forgetAllChanges,
  heldIds,
  holdRecords,
  isLoggedIn,
  markChanged,
  pendingChanges,
  pendingDeletions,
  releaseHeld,
  setSyncAccount,
  syncAccount,
} from "../../store/syncBooks";
import type { ChangeSnapshot, SyncAccount } from "../../store/syncBooks";
import type { PushResult } from "../../store/syncPush";
import type { Entry, SyncMeta, Tag, TagCategory, Tombstone, TombstoneKind } from "../../store/types";

export const SYNC_POLL_INTERVAL = 30000;
export const SYNC_RECONNECT_DELAY = 5000;
// A server that never answers must not keep the card busy for the rest of the run.
const REQUEST_TIMEOUT_MS = 20000;
// A push is sent in parts that each finish well within the time limit.
export const PUSH_PART_RECORDS = 500;
export const PUSH_PART_BYTES = 256 * 1024;
// The longest answer read from the server. A pull of a 50,000-entry history of
// typical entries (100 to 800 Chinese characters, a heading, two or three tags)
// weighs 76 MiB as the server sends it (UTF-8 JSON), 140 MiB with every
// character escaped as \uXXXX; a longer answer holds no records this device
// could take, and parsing it would stall the page for minutes.
export const MAX_ANSWER_BYTES = 160 * 1024 * 1024;

export interface LoginResult {
  ok: boolean;
  error?: string;
}

export interface SyncResult {
  ok: boolean;
  // The server no longer takes the login and a new one with the key failed.
  loginLost?: boolean;
  // Records arrived but storage refused them, so they were not taken.
  notStored?: boolean;
  // The answer was longer than MAX_ANSWER_BYTES and was not read.
  tooLarge?: boolean;
}

export interface SyncOutcome {
  ok: boolean;
  pushed: boolean;
  pulled: boolean;
  loginLost: boolean;
  notStored: boolean;
  tooLarge: boolean;
}

interface DeletionRecord {
  id: string;
  deleted: true;
  updatedAt: number;
}

type Json = Record<string, unknown>;
type ListName = "entries" | "tags" | "tagCategories";
const LIST_OF: Readonly<Record<TombstoneKind, ListName>> = {
  entry: "entries",
  tag: "tags",
  tagCategory: "tagCategories",
};

function meta(): SyncMeta {
  return useAppStore.getState().syncMeta;
}

function setMeta(patch: Partial<SyncMeta>): void {
  useAppStore.getState().setSyncMeta(patch);
}

function isObject(v: unknown): v is Json {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function stamp(r: { updatedAt?: unknown }): number {
  return typeof r.updatedAt === "number" && Number.isFinite(r.updatedAt) ? r.updatedAt : 0;
}

// The browser's own failure texts ("Failed to fetch", "signal is aborted without
// reason") mean nothing to the user; the login says what went wrong instead.
function failureText(e: unknown): string {
  const name = typeof e === "object" && e !== null ? (e as { name?: unknown }).name : undefined;
  if (name === "AbortError" || name === "TimeoutError") return "同步服务器无响应";
  if (name === "SyntaxError") return "同步服务器的回答无法识别";
  return "无法连接同步服务器，请检查服务器地址";
}

export function makeDeviceId(): string {
  return "DESK-" + Math.random().toString(36).substring(2, 10).toUpperCase();
}

class HttpError extends Error {
  constructor(readonly status: number) {
    super(`HTTP ${status}`);
  }
}

class LoginLost extends Error {}

class AnswerTooLarge extends Error {}

// The answer's text, refused before it is all read when it is longer than
// MAX_ANSWER_BYTES: at once when its length is declared, else once that many
// bytes have come.
async function boundedText(res: Response, controller: AbortController): Promise<string> {
  if (Number(res.headers.get("Content-Length")) > MAX_ANSWER_BYTES) {
    controller.abort();
    throw new AnswerTooLarge();
  }
  if (res.body === null) return "";
  // Kept as bytes until the whole answer is in: a refused one is never decoded.
  const reader = res.body.getReader();
  const chunks: Uint8Array[] = [];
  let received = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    received += value.byteLength;
    if (received > MAX_ANSWER_BYTES) {
      controller.abort();
      throw new AnswerTooLarge();
    }
    chunks.push(value);
  }
  const whole = new Uint8Array(received);
  let at = 0;
  for (const chunk of chunks.splice(0)) {
    whole.set(chunk, at);
    at += chunk.byteLength;
  }
  return new TextDecoder().decode(whole);
}

async function fetchJson(url: string, init: RequestInit, checkStatus: boolean): Promise<unknown> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
  try {
    const res = await fetch(url, { ...init, signal: controller.signal });
    if (checkStatus && (res.status < 200 || res.status > 299)) throw new HttpError(res.status);
    return JSON.parse(await boundedText(res, controller)) as unknown;
  } finally {
    clearTimeout(timer);
  }
}

// Every push and pull goes through here; the login does not.
export async function syncRequest(path: string, body?: unknown): Promise<unknown> {
  const { serverUrl, token } = meta();
  const headers: Record<string, string> = {};
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (token) headers.Authorization = `Bearer ${token}`;
  const init: RequestInit = { method: body === undefined ? "GET" : "POST", headers };
  if (body !== undefined) init.body = JSON.stringify(body);
  return fetchJson(serverUrl + path, init, true);
}

// At most one run of `fn` at a time and one more waiting; every caller in
// between shares the waiting run's answer.
function coalesced<T>(fn: () => Promise<T>): () => Promise<T> {
  let running: Promise<T> | null = null;
  let waiting: Promise<T> | null = null;
  const start = (): Promise<T> => {
    if (running === null) {
      running = fn().finally(() => {
        running = null;
      });
      return running;
    }
    if (waiting === null) {
      waiting = running.then(
        () => {
          waiting = null;
          return start();
        },
        () => {
          waiting = null;
          return start();
        },
      );
    }
    return waiting;
  };
  return start;
}

// Callers while `fn` runs share that run.
function shared<T>(fn: () => Promise<T>): () => Promise<T> {
  let running: Promise<T> | null = null;
  return () =>
    (running ??= fn().finally(() => {
      running = null;
    }));
}

// ---- login ------------------------------------------------------------------

// What is kept of the key is a slow salted digest, so that the stored books
// neither hold the key nor let anyone with the file try guesses of a short one
// fast. The count keeps a login quick on a slow machine: measured in the
// program, 0.11 to 0.18 s on a busy server core, so about half a second on a
// processor four times slower.
export const KEY_ROUNDS = 310_000;

const toHex = (bytes: ArrayBuffer | Uint8Array) =>
  Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, "0")).join("");
const fromHex = (text: string) => new Uint8Array((text.match(/../g) ?? []).map((h) => parseInt(h, 16)));

export async function keyFingerprint(key: string, salt: string, rounds = KEY_ROUNDS): Promise<string> {
  const material = await crypto.subtle.importKey("raw", new TextEncoder().encode(key), "PBKDF2", false, ["deriveBits"]);
  const params = { name: "PBKDF2", hash: "SHA-256", salt: fromHex(salt), iterations: rounds };
  return toHex(await crypto.subtle.deriveBits(params, material, 256));
}

// How the fingerprint was kept before it was salted: recognised once, then replaced.
export async function legacyKeyFingerprint(key: string): Promise<string> {
  const bytes = new TextEncoder().encode("scribwell-sync-key\u0000" + key);
  return toHex(await crypto.subtle.digest("SHA-256", bytes));
}

async function isKeyOf(account: SyncAccount, key: string): Promise<boolean> {
  if (account.salt === undefined) return account.key === (await legacyKeyFingerprint(key));
  return account.key === (await keyFingerprint(key, account.salt, account.rounds));
}

// The fingerprint of the key with this installation's salt (made at the first login).
async function fingerprintOf(key: string, known: SyncAccount | null) {
  const salt = known?.salt ?? toHex(crypto.getRandomValues(new Uint8Array(16)));
  return { key: await keyFingerprint(key, salt), salt, rounds: KEY_ROUNDS };
}

async function authRequest(address: string, key: string, deviceId: string): Promise<unknown> {
  return fetchJson(
    address + "/api/sync/auth",
    {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ card: key, device_id: deviceId, device_type: "desktop" }),
    },
    false,
  );
}

const tokenOf = (answer: unknown): string | null =>
  isObject(answer) && answer.ok === true && typeof answer.token === "string" && answer.token !== ""
    ? answer.token
    : null;

// The local records belong to the key they were last synced with. The first
// login on this device sends them all; after a change of key, what was synced
// under the old one stays here and never reaches the new key's store.
async function adoptKey(key: string): Promise<void> {
  const known = syncAccount();
  if (known === null) {
    setSyncAccount({ ...(await fingerprintOf(key, null)), full: true });
    return;
  }
  if (await isKeyOf(known, key)) {
    // Kept the old way (or with another count): kept the new way from now on.
    if (known.salt === undefined || known.rounds !== KEY_ROUNDS)
      setSyncAccount({ ...known, ...(await fingerprintOf(key, known)) });
    return;
  }
  const fingerprint = await fingerprintOf(key, known);
  const { entries, tags, tagCategories } = useAppStore.getState();
  // Nothing is known yet of the new key's store: its first pull asks for all of it.
  holdRecords({
    entry: entries.map((e) => e.id),
    tag: tags.map((t) => t.id),
    tagCategory: tagCategories.map((c) => c.id),
  });
  forgetAllChanges();
  setSyncAccount({ ...fingerprint, full: false });
}

export async function syncLogin(key: string, address: string): Promise<LoginResult> {
  try {
    let { deviceId } = meta();
    if (!deviceId) {
      deviceId = makeDeviceId();
      setMeta({ deviceId });
    }
    const answer = await authRequest(address, key, deviceId);
    const token = tokenOf(answer);
    if (token !== null) {
      await adoptKey(key);
      const sameAccount = meta().cardKey === key && meta().serverUrl === address;
      // A start after an earlier sync with this key and server asks only for what changed since.
      const known = syncAccount();
      const pulledAt = known?.server === address && known.pulledAt !== undefined ? known.pulledAt : null;
      setMeta({
        serverUrl: address,
        cardKey: key,
        token,
        loginLost: false,
        ...(sameAccount ? {} : { lastSyncAt: pulledAt, lastPushAt: null }),
      });
      if (socket !== null) restartSocket();
      return { ok: true };
    }
    const error = isObject(answer) && typeof answer.error === "string" ? answer.error : undefined;
    return error === undefined ? { ok: false } : { ok: false, error };
  } catch (e) {
    return { ok: false, error: failureText(e) };
  }
}

// A token the server no longer takes (it expired, or the server restarted) is
// replaced by a new login with the key held. When the server refuses that too,
// the login is lost: the card shows the form again and says so.
const renewLogin = shared(async (): Promise<boolean> => {
  const { serverUrl, cardKey, deviceId } = meta();
  const answer = await authRequest(serverUrl, cardKey, deviceId);
  const token = tokenOf(answer);
  if (token === null) {
    loseLogin();
    return false;
  }
  setMeta({ token });
  if (socket !== null) restartSocket();
  return true;
});

function loseLogin(): void {
  setMeta({ token: null, loginLost: true, wsConnected: false });
  stopSocket();
}

// A request that survives one lost token.
async function authorized(path: string, body: unknown): Promise<unknown> {
  try {
    return await syncRequest(path, body);
  } catch (e) {
    if (!(e instanceof HttpError) || e.status !== 401) throw e;
  }
  if (!(await renewLogin())) throw new LoginLost();
  try {
    return await syncRequest(path, body);
  } catch (e) {
    if (e instanceof HttpError && e.status === 401) {
      loseLogin();
      throw new LoginLost();
    }
    throw e;
  }
}

// ---- push -------------------------------------------------------------------

interface Item {
  kind: TombstoneKind;
  record: object;
  size: number;
  change?: number;
  tombstone?: Tombstone;
}

function deletionRecord(t: Tombstone): DeletionRecord {
  return { id: t.id, deleted: true, updatedAt: t.updatedAt };
}

// What is due: every record changed here since the push that carried it (on
// the first login of this device every stamped record), then the deletions;
// records kept from another sync key never go.
function duePush(changes: ChangeSnapshot, full: boolean): Item[] {
  const state = useAppStore.getState();
  const held = heldIds();
  const items: Item[] = [];
  for (const kind of RECORD_KINDS) {
    const list = state[LIST_OF[kind]] as readonly { id: string; updatedAt?: number }[];
    for (const r of list) {
      const change = changes[kind].get(r.id);
      if (held[kind].has(r.id) || r.id === "") continue;
      if (change === undefined && !(full && stamp(r) > 0 && serverCopies[kind].get(r.id) !== stamp(r))) continue;
      items.push({ kind, record: r, size: 0, ...(change === undefined ? {} : { change }) });
    }
  }
  const dropped: Tombstone[] = [];
  for (const t of pendingDeletions()) {
    if (t.id === "" || held[t.type].has(t.id)) dropped.push(t);
    else items.push({ kind: t.type, record: deletionRecord(t), size: 0, tombstone: t });
  }
  // A deletion of a record kept from another key is no business of this one's store.
  if (dropped.length) {
    clearPendingDeletions(dropped);
    for (const kind of RECORD_KINDS)
      releaseHeld(
        kind,
        dropped.filter((t) => t.type === kind).map((t) => t.id),
      );
  }
  for (const item of items) item.size = JSON.stringify(item.record).length + 1;
  return items;
}

function partsOf(items: readonly Item[]): Item[][] {
  const parts: Item[][] = [];
  let part: Item[] = [];
  let bytes = 0;
  for (const item of items) {
    if (part.length > 0 && (part.length >= PUSH_PART_RECORDS || bytes + item.size > PUSH_PART_BYTES)) {
      parts.push(part);
      part = [];
      bytes = 0;
    }
    part.push(item);
    bytes += item.size;
  }
  if (part.length) parts.push(part);
  return parts;
}

function bodyOf(part: readonly Item[]): Record<ListName, object[]> {
  const body: Record<ListName, object[]> = { entries: [], tags: [], tagCategories: [] };
  for (const item of part) body[LIST_OF[item.kind]].push(item.record);
  return body;
}

function settle(part: readonly Item[]): void {
  const sent: Record<TombstoneKind, Map<string, number>> = { entry: new Map(), tag: new Map(), tagCategory: new Map() };
  const tombstones: Tombstone[] = [];
  for (const item of part) {
    if (item.change !== undefined) sent[item.kind].set((item.record as { id: string }).id, item.change);
    if (item.tombstone) tombstones.push(item.tombstone);
  }
  clearChanges(sent);
  clearPendingDeletions(tombstones);
}

// A server that refuses a request for what it holds (not for the login, the
// load or the time) refuses one of its records.
const refusedStatus = (status: number) =>
  status >= 400 && status < 500 && status !== 401 && status !== 408 && status !== 429;

type PartResult = { ok: true; answer: Json } | { ok: false };

// A refused part is halved until the record the server refuses is found; that
// one stays here and is not sent again, and the rest go.
async function sendPart(part: Item[]): Promise<PartResult> {
  let answer: unknown;
  try {
    answer = await authorized("/api/sync/push", bodyOf(part));
  } catch (e) {
    if (!(e instanceof HttpError) || !refusedStatus(e.status)) throw e;
    if (part.length === 1) {
      settle(part);
      setMeta({ refused: meta().refused + 1 });
      return { ok: true, answer: { ok: true, refused: 1 } };
    }
    const half = Math.ceil(part.length / 2);
    const first = await sendPart(part.slice(0, half));
    if (!first.ok) return first;
    return sendPart(part.slice(half));
  }
  if (!isObject(answer) || answer.ok !== true) return { ok: false };
  settle(part);
  return { ok: true, answer };
}

async function sendPush(): Promise<PushResult> {
  const now = Date.now();
  const known = syncAccount();
  const full = known?.full ?? true;
  const changes = pendingChanges();
  const items = duePush(changes, full);
  let answer: PushResult = { ok: true, pushed: 0 };
  try {
    for (const part of partsOf(items)) {
      const sent = await sendPart(part);
      if (!sent.ok) return { ok: false };
      answer = sent.answer as PushResult;
    }
  } catch (e) {
    return e instanceof LoginLost ? { ok: false, loginLost: true } : { ok: false };
  }
  // Marks of records that are gone or kept from another key are done with too.
  clearChanges(changes);
  const after = syncAccount();
  if (full && after !== null) {
    setSyncAccount({ ...after, full: false });
    serverCopies = emptyCopies();
  }
  setMeta({ lastPushAt: now });
  return answer;
}

// Pushes do not overlap: at most one runs and one waits.
export const sendChanges: () => Promise<PushResult> = coalesced(sendPush);

// Through the store, which sends only while logged in.
export function pushChanges(): Promise<PushResult> {
  return storePush();
}

// ---- pull -------------------------------------------------------------------

interface Pulled {
  id: string;
  updatedAt?: unknown;
}

interface Split {
  live: Pulled[];
  deleted: { id: string; updatedAt: number }[];
}

function split(list: unknown): Split | null {
  if (!Array.isArray(list) || list.length === 0) return null;
  const out: Split = { live: [], deleted: [] };
  for (const item of list) {
    // A record without an id cannot be matched with anything here.
    if (!isObject(item) || typeof item.id !== "string" || item.id === "") continue;
    if (item.deleted === true) {
      out.deleted.push({ id: item.id, updatedAt: stamp(item) });
    } else {
      out.live.push(item as Json & Pulled);
    }
  }
  return out;
}

// A deletion made here and not yet pushed holds against a pulled copy that is
// not newer than it; a newer copy wins, and the deletion it overtook is dropped
// so that it is not pushed after the record it lost to.
function notDeletedHere(kind: TombstoneKind, live: Pulled[]): Pulled[] {
  const pending = pendingDeletions().filter((t) => t.type === kind);
  if (pending.length === 0) return live;
  const at = new Map<string, number>();
  for (const t of pending) at.set(t.id, Math.max(at.get(t.id) ?? -Infinity, t.updatedAt));
  const kept: Pulled[] = [];
  const overtaken = new Set<string>();
  for (const r of live) {
    const when = at.get(r.id);
    if (when !== undefined && stamp(r) <= when) continue;
    kept.push(r);
    if (when !== undefined) overtaken.add(r.id);
  }
  if (overtaken.size) clearPendingDeletions(pending.filter((t) => overtaken.has(t.id)));
  return kept;
}

// The versions the server sent in this page's life: the first push of a device
// sends every stamped record except those, which the server has already.
let serverCopies = emptyCopies();
function emptyCopies(): Record<TombstoneKind, Map<string, number>> {
  return { entry: new Map(), tag: new Map(), tagCategory: new Map() };
}

// A local change that a pulled copy replaces is not pushed: the server has the winner.
function replacedHere(kind: TombstoneKind, live: readonly Pulled[], changes: ChangeSnapshot): void {
  for (const r of live) serverCopies[kind].set(r.id, stamp(r));
  const due = changes[kind];
  if (due.size === 0) return;
  const list = useAppStore.getState()[LIST_OF[kind]] as readonly { id: string; updatedAt?: number }[];
  const local = new Map(list.map((r) => [r.id, stamp(r)]));
  const done = new Map<string, number>();
  for (const r of live) {
    const change = due.get(r.id);
    const here = local.get(r.id);
    if (change !== undefined && here !== undefined && stamp(r) >= here) done.set(r.id, change);
  }
  if (done.size) clearChanges({ [kind]: done });
}

// A deletion from elsewhere wins unless the local record was changed after it
// (that record then goes with the next push, so the server ends with it); a tie
// goes to the deletion, as it goes to the server's copy in a merge.
function deletedHere(kind: TombstoneKind, deleted: Split["deleted"]): Map<string, number> {
  const list = useAppStore.getState()[LIST_OF[kind]] as readonly { id: string; updatedAt?: number }[];
  const at = new Map(deleted.map((d) => [d.id, d.updatedAt]));
  const out = new Map<string, number>();
  const overruled: string[] = [];
  for (const r of list) {
    const when = at.get(r.id);
    if (when === undefined) continue;
    if (when >= stamp(r)) out.set(r.id, when);
    else overruled.push(r.id);
  }
  if (overruled.length) markChanged({ [kind]: overruled });
  return out;
}

// How the store takes each kind of record that arrived, and drops those deleted on the server.
const TAKE: Readonly<
  Record<
    TombstoneKind,
    { merge: (live: Pulled[]) => Promise<boolean>; remove: (gone: Map<string, number>) => Promise<boolean> }
  >
> = {
  entry: {
    merge: (live) => useAppStore.getState().mergeRemoteEntries(live as unknown as Entry[]),
    remove: (gone) => useAppStore.getState().removeRemoteEntries([...gone.keys()]),
  },
  tag: {
    merge: (live) => useAppStore.getState().mergeRemoteTags(live as unknown as Tag[]),
    remove: (gone) => useAppStore.getState().removeRemoteTags([...gone.keys()]),
  },
  tagCategory: {
    merge: (live) => useAppStore.getState().mergeRemoteCategories(live as unknown as TagCategory[]),
    remove: (gone) => useAppStore.getState().removeRemoteCategories(gone),
  },
};

// False when storage refused part of what arrived; that part is not taken.
async function applyPulled(answer: Json): Promise<boolean> {
  const changes = pendingChanges();
  let stored = true;
  for (const kind of RECORD_KINDS) {
    const pulled = split(answer[LIST_OF[kind]]);
    if (!pulled) continue;
    const live = notDeletedHere(kind, pulled.live);
    replacedHere(kind, live, changes);
    if (live.length) stored = (await TAKE[kind].merge(live)) && stored;
    const gone = deletedHere(kind, pulled.deleted);
    if (gone.size) stored = (await TAKE[kind].remove(gone)) && stored;
  }
  return stored;
}

async function runPull(): Promise<SyncResult> {
  if (!isLoggedIn(meta())) return { ok: false, loginLost: meta().loginLost };
  try {
    const answer = await authorized("/api/sync/pull", { lastSyncAt: meta().lastSyncAt });
    if (!isObject(answer) || answer.ok !== true) return { ok: false };
    // Records that could not be stored are asked for again at the next pull.
    if (!(await applyPulled(answer))) return { ok: false, notStored: true };
    const serverTime = answer.serverTime;
    const lastSyncAt =
      typeof serverTime === "number" && Number.isFinite(serverTime) && serverTime !== 0 ? serverTime : Date.now();
    setMeta({ lastSyncAt });
    const known = syncAccount();
    if (known !== null) setSyncAccount({ ...known, server: meta().serverUrl, pulledAt: lastSyncAt });
    return { ok: true };
  } catch (e) {
    if (e instanceof AnswerTooLarge) return { ok: false, tooLarge: true };
    return e instanceof LoginLost ? { ok: false, loginLost: true } : { ok: false };
  }
}

// Notices may come in bursts: at most one pull runs and one waits. A pull
// never rejects, so the socket and the timers start one and carry on.
export const pullChanges: () => Promise<SyncResult> = coalesced(runPull);

function outcome(pushed: PushResult, pulled: SyncResult): SyncOutcome {
  const loginLost = pushed.loginLost === true || pulled.loginLost === true || meta().loginLost;
  return {
    ok: pushed.ok === true && pulled.ok,
    pushed: pushed.ok === true,
    pulled: pulled.ok,
    loginLost,
    notStored: pulled.notStored === true,
    tooLarge: pulled.tooLarge === true,
  };
}

export async function syncNow(): Promise<SyncOutcome> {
  const pushed = await pushChanges();
  const pulled = await pullChanges();
  return outcome(pushed, pulled);
}

// ---- change notices -------------------------------------------------------

let socket: WebSocket | null = null;
let pollTimer: ReturnType<typeof setInterval> | null = null;
let reconnectTimer: ReturnType<typeof setTimeout> | null = null;

export function socketAddress(serverUrl: string): string {
  let address = serverUrl.replace(/^http/i, "ws");
  if (address.endsWith("/")) address = address.slice(0, -1);
  return address + "/ws";
}

function clearReconnect(): void {
  if (reconnectTimer !== null) clearTimeout(reconnectTimer);
  reconnectTimer = null;
}

function stopSocket(): void {
  clearReconnect();
  const ws = socket;
  socket = null;
  ws?.close();
}

// A new token needs a socket that authenticates with it.
function restartSocket(): void {
  stopSocket();
  setMeta({ wsConnected: false });
  connectSyncSocket();
}

export function connectSyncSocket(): void {
  const { token, serverUrl, loginLost } = meta();
  if (!token || !serverUrl || loginLost || socket !== null) return;
  let ws: WebSocket;
  try {
    ws = new WebSocket(socketAddress(serverUrl));
  } catch {
    // Not a valid socket address, or refused by the page's policy: the poll timer carries on.
    return;
  }
  socket = ws;
  let opened = false;
  ws.onopen = () => {
    if (socket !== ws) return;
    opened = true;
    setMeta({ wsConnected: true });
    ws.send(JSON.stringify({ type: "auth", token: meta().token }));
    // What changed on either side while the socket was down.
    void pushChanges().then(() => pullChanges());
  };
  ws.onmessage = (event: MessageEvent) => {
    let message: unknown;
    try {
      message = JSON.parse(typeof event.data === "string" ? event.data : "");
    } catch {
      return;
    }
    if (isObject(message) && message.type === "remote_change") void pullChanges();
  };
  ws.onerror = () => {
    ws.close();
  };
  ws.onclose = () => {
    if (socket !== ws) return;
    socket = null;
    setMeta({ wsConnected: false });
    clearReconnect();
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null;
      if (opened) {
        connectSyncSocket();
        return;
      }
      // A socket that never opened may have been refused for its token: a pull
      // tells, and renews the login or gives it up, before the next try.
      void pullChanges().then(() => connectSyncSocket());
    }, SYNC_RECONNECT_DELAY);
  };
}

export function startSyncPolling(): void {
  if (pollTimer !== null) return;
  pollTimer = setInterval(() => {
    const m = meta();
    if (!isLoggedIn(m) || m.wsConnected) return;
    void pushChanges().then(() => pullChanges());
  }, SYNC_POLL_INTERVAL);
}

export interface StartResult {
  pulled: boolean;
  pushed: boolean;
  loginLost: boolean;
  notStored: boolean;
  tooLarge: boolean;
}

// The first sync after a login; the card tells the user how each half went.
export async function startSync(): Promise<StartResult> {
  if (!isLoggedIn(meta()))
    return { pulled: false, pushed: false, loginLost: meta().loginLost, notStored: false, tooLarge: false };
  const pulled = await pullChanges();
  const pushed = await pushChanges();
  const { loginLost, notStored, tooLarge } = outcome(pushed, pulled);
  if (!loginLost) {
    connectSyncSocket();
    startSyncPolling();
  }
  return { pulled: pulled.ok, pushed: pushed.ok === true, loginLost, notStored, tooLarge };
}

export function resetSyncClientForTests(): void {
  serverCopies = emptyCopies();
  if (pollTimer !== null) clearInterval(pollTimer);
  pollTimer = null;
  stopSocket();
}
