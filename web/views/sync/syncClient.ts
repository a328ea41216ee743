// The sync client: login with the sync key, push of changed records and
// deletions, pull with last-writer-wins merge, and the change-notice socket with
// polling while it is down. Nothing here is stored: every run starts logged out.
import { useAppStore } from "../../store/appStore";
import { KEYS, saveList } from "../../store/persistence";
import { clearPendingDeletions, isLoggedIn, pendingDeletions, pushChanges, setPushTransport } from "../../store/sync";
import type { PushResult } from "../../store/sync";
import type { Entry, SyncMeta, Tag, TagCategory, Tombstone, TombstoneKind } from "../../store/types";

export { pushChanges };

export const SYNC_POLL_INTERVAL = 30000;
export const SYNC_RECONNECT_DELAY = 5000;
// A server that never answers must not keep the card busy for the rest of the run.
const REQUEST_TIMEOUT_MS = 20000;

export interface LoginResult {
  ok: boolean;
  error?: string;
}

export interface SyncResult {
  ok: boolean;
}

interface DeletionRecord {
  id: string;
  deleted: true;
  updatedAt: number;
}

type Json = Record<string, unknown>;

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

async function fetchJson(url: string, init: RequestInit, checkStatus: boolean): Promise<unknown> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
  try {
    const res = await fetch(url, { ...init, signal: controller.signal });
    if (checkStatus && (res.status < 200 || res.status > 299)) throw new Error(`HTTP ${res.status}`);
    return await res.json();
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

// ---- login ------------------------------------------------------------------

export async function syncLogin(key: string, address: string): Promise<LoginResult> {
  try {
    let { deviceId } = meta();
    if (!deviceId) {
      deviceId = makeDeviceId();
      setMeta({ deviceId });
    }
    const answer = await fetchJson(
      address + "/api/sync/auth",
      {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ card: key, device_id: deviceId, device_type: "desktop" }),
      },
      false,
    );
    if (isObject(answer) && answer.ok === true && typeof answer.token === "string" && answer.token !== "") {
      setMeta({ serverUrl: address, cardKey: key, token: answer.token });
      return { ok: true };
    }
    const error = isObject(answer) && typeof answer.error === "string" ? answer.error : undefined;
    return error === undefined ? { ok: false } : { ok: false, error };
  } catch (e) {
    return { ok: false, error: failureText(e) };
  }
}

// ---- push -------------------------------------------------------------------

function deletionsOf(list: readonly Tombstone[], kind: TombstoneKind): DeletionRecord[] {
  return list.filter((t) => t.type === kind).map((t) => ({ id: t.id, deleted: true, updatedAt: t.updatedAt }));
}

// Records that a pulled deletion did not remove because they were changed here
// later; they go with the next push even when that change was pushed before, so
// that the server ends with them.
let overruled = new Set<string>();
const recordKey = (kind: TombstoneKind, id: string) => `${kind}\u0000${id}`;

// What the store's pushChanges runs once it has checked the login.
async function sendPush(): Promise<PushResult> {
  const now = Date.now();
  const state = useAppStore.getState();
  const since = state.syncMeta.lastPushAt ?? 0;
  const again = new Set(overruled);
  const changed = <T extends { id: string; updatedAt?: number }>(kind: TombstoneKind, list: readonly T[]) =>
    list.filter((r) => stamp(r) > since || again.has(recordKey(kind, r.id)));
  const sent = pendingDeletions();
  const lists = {
    entries: [...changed("entry", state.entries), ...deletionsOf(sent, "entry")],
    tags: [...changed("tag", state.tags), ...deletionsOf(sent, "tag")],
    tagCategories: [...changed("tagCategory", state.tagCategories), ...deletionsOf(sent, "tagCategory")],
  };
  if (lists.entries.length + lists.tags.length + lists.tagCategories.length === 0) {
    setMeta({ lastPushAt: now });
    return { ok: true, pushed: 0 };
  }
  const answer = await syncRequest("/api/sync/push", lists);
  if (!isObject(answer)) return { ok: false };
  if (answer.ok === true) {
    setMeta({ lastPushAt: now });
    // Only what this push carried: deletions recorded meanwhile stay for the next one.
    clearPendingDeletions(sent);
    for (const k of again) overruled.delete(k);
  }
  return answer as PushResult;
}

// The store's debounced push runs this whenever the page is logged in.
setPushTransport(sendPush);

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

// A deletion from elsewhere wins unless the local record was changed after it;
// a tie goes to the deletion, as it goes to the server's copy in a merge.
function deletedHere<T extends { id: string; updatedAt?: number }>(
  kind: TombstoneKind,
  list: readonly T[],
  deleted: Split["deleted"],
): Set<string> {
  const at = new Map(deleted.map((d) => [d.id, d.updatedAt]));
  const out = new Set<string>();
  for (const r of list) {
    const when = at.get(r.id);
    if (when === undefined) continue;
    if (when >= stamp(r)) out.add(r.id);
    else overruled.add(recordKey(kind, r.id));
  }
  return out;
}

function dropEntries(deleted: Split["deleted"]): void {
  const state = useAppStore.getState();
  const gone = deletedHere<Entry>("entry", state.entries, deleted);
  if (gone.size === 0) return;
  const entries = state.entries.filter((e) => !gone.has(e.id));
  // Saved at once: an entry kept in storage would come back at the next start and
  // be pushed to every device again.
  saveList(KEYS.entries, entries);
  useAppStore.setState({ entries });
}

function dropTags(deleted: Split["deleted"]): void {
  const state = useAppStore.getState();
  const gone = deletedHere<Tag>("tag", state.tags, deleted);
  if (gone.size === 0) return;
  const tags = state.tags.filter((t) => !gone.has(t.id));
  const entries: Entry[] = state.entries.map((e) =>
    e.tags.some((t) => gone.has(t)) ? { ...e, tags: e.tags.filter((t) => !gone.has(t)) } : e,
  );
  saveList(KEYS.tags, tags);
  saveList(KEYS.entries, entries);
  useAppStore.setState({ tags, entries });
}

function dropCategories(deleted: Split["deleted"]): void {
  const state = useAppStore.getState();
  const gone = deletedHere<TagCategory>("tagCategory", state.tagCategories, deleted);
  if (gone.size === 0) return;
  const tagCategories = state.tagCategories.filter((c) => !gone.has(c.id));
  let target: TagCategory | undefined;
  for (const c of tagCategories) if (!target || c.order < target.order) target = c;
  const targetId = target ? target.id : "cat-1";
  const tags = state.tags.map((t) => (gone.has(t.categoryId) ? { ...t, categoryId: targetId } : t));
  saveList(KEYS.categories, tagCategories);
  saveList(KEYS.tags, tags);
  useAppStore.setState({ tagCategories, tags });
}

function applyPulled(answer: Json): void {
  const store = useAppStore.getState();
  const entries = split(answer.entries);
  if (entries) {
    const live = notDeletedHere("entry", entries.live);
    if (live.length) store.mergeRemoteEntries(live as unknown as Entry[]);
    if (entries.deleted.length) dropEntries(entries.deleted);
  }
  const tags = split(answer.tags);
  if (tags) {
    const live = notDeletedHere("tag", tags.live);
    if (live.length) store.mergeRemoteTags(live as unknown as Tag[]);
    if (tags.deleted.length) dropTags(tags.deleted);
  }
  const categories = split(answer.tagCategories);
  if (categories) {
    const live = notDeletedHere("tagCategory", categories.live);
    if (live.length) store.mergeRemoteCategories(live as unknown as TagCategory[]);
    if (categories.deleted.length) dropCategories(categories.deleted);
  }
}

export async function pullChanges(): Promise<SyncResult> {
  if (!isLoggedIn(meta())) return { ok: false };
  try {
    const answer = await syncRequest("/api/sync/pull", { lastSyncAt: meta().lastSyncAt });
    if (!isObject(answer) || answer.ok !== true) return { ok: false };
    applyPulled(answer);
    const serverTime = answer.serverTime;
    setMeta({
      lastSyncAt:
        typeof serverTime === "number" && Number.isFinite(serverTime) && serverTime !== 0 ? serverTime : Date.now(),
    });
    return { ok: true };
  } catch {
    return { ok: false };
  }
}

export async function syncNow(): Promise<SyncResult> {
  const pushed = await pushChanges();
  const pulled = await pullChanges();
  return { ok: pushed.ok === true && pulled.ok };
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

export function connectSyncSocket(): void {
  const { token, serverUrl } = meta();
  if (!token || !serverUrl || socket !== null) return;
  let ws: WebSocket;
  try {
    ws = new WebSocket(socketAddress(serverUrl));
  } catch {
    // Not a valid socket address, or refused by the page's policy: the poll timer carries on.
    return;
  }
  socket = ws;
  ws.onopen = () => {
    if (socket !== ws) return;
    setMeta({ wsConnected: true });
    ws.send(JSON.stringify({ type: "auth", token: meta().token }));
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
    if (reconnectTimer !== null) clearTimeout(reconnectTimer);
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null;
      connectSyncSocket();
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
}

// The first sync after a login; the card tells the user how each half went.
export async function startSync(): Promise<StartResult> {
  if (!isLoggedIn(meta())) return { pulled: false, pushed: false };
  const pulled = (await pullChanges()).ok;
  const pushed = (await pushChanges()).ok === true;
  connectSyncSocket();
  startSyncPolling();
  return { pulled, pushed };
}

export function resetSyncClientForTests(): void {
  if (pollTimer !== null) clearInterval(pollTimer);
  if (reconnectTimer !== null) clearTimeout(reconnectTimer);
  pollTimer = null;
  reconnectTimer = null;
  overruled = new Set();
  const ws = socket;
  socket = null;
  ws?.close();
  setPushTransport(sendPush);
}
