// The page's one state store: the record lists with the actions that change
// them (each writes its whole list to local storage before the new state is
// published), the interface state several views share, and the sync state.
import { create } from "zustand";
import { todayString } from "./dates";
import { compareEntries, entriesWithTag, markStoreEntries, rangeOf, searchTexts, sortedEntries } from "./entryOrder";
import { runMigrations } from "./migrations";
import { clampProgress, repairCategoryRecord, repairEntry, repairList, repairTagRecord } from "./recordRepair";
import { KEYS, saveList } from "./recordStorage";
import { defaultCategories, loadCategories, loadLists, loadTags, readStoredEntries } from "./storedLists";
import { commitItem, onLateRefusal, readItem } from "./storage";
import type { WriteRefusal } from "./storage";
import { matchesLowered } from "./search";
import {
  carriersOf,
  defaultSyncMeta,
  forgetCarriers,
  markChanged,
  recordDeletion,
  releaseHeld,
  rememberCarriers,
} from "./syncBooks";
import type { ChangedIds } from "./syncBooks";
import { pushFor } from "./syncPush";
import type { PushResult } from "./syncPush";
import type {
  DateRange,
  Entry,
  EntryCategory,
  EntryPriority,
  SyncMeta,
  Tag,
  TagCategory,
  TombstoneKind,
  ViewId,
} from "./types";
import { newId } from "./types";

export interface SearchButtonRect {
  right: number;
  bottom: number;
}

// A field given as undefined is removed from the record.
export type Patch<T> = { [K in keyof T]?: T[K] | undefined };

// A write of the records that storage refused. It stays in the state until a
// later write of the records lands, so the user sees it until then.
export interface SaveError {
  reason: WriteRefusal;
  message: string;
}

export const SAVE_ERROR_TEXTS: Readonly<Record<WriteRefusal, string>> = {
  quota: "保存失败：本地存储空间已满，最近的修改没有保存",
  unavailable: "保存失败：无法写入本地存储，最近的修改没有保存",
  disk: "保存失败：数据无法写入磁盘（磁盘空间不足或数据文件夹无法写入），最近的修改没有保存",
  full: "保存失败：磁盘空间已满，最近的修改没有保存",
  "read-only": "保存失败：数据文件只能读取、无法写入，最近的修改没有保存",
  locked: "保存失败：数据文件被其他程序占用，最近的修改没有保存",
  io: "保存失败：读写磁盘时出错，最近的修改没有保存",
  "too-large": "保存失败：数据太大，超出了单项能保存的长度，最近的修改没有保存",
};

// The notice's text, with the system's own words when the shell gave them.
export function saveErrorOf(reason: WriteRefusal, detail?: string): SaveError {
  const text = SAVE_ERROR_TEXTS[reason];
  return { reason, message: detail ? `${text}（${detail}）` : text };
}

export interface AppData {
  entries: Entry[];
  tags: Tag[];
  tagCategories: TagCategory[];
  activeView: ViewId;
  quickEntryOpen: boolean;
  searchOpen: boolean;
  searchQuery: string;
  searchButtonRect: SearchButtonRect | null;
  selectedTagId: string | null;
  selectedDateRange: DateRange | null;
  syncMeta: SyncMeta;
  saveError: SaveError | null;
}

// The record actions answer, once storage has answered, whether their change
// was kept (on disk when the shell holds the storage); a change that was not is
// not taken: the state stays as it was and `saveError` says why. The state
// shows a change only once it is kept. Actions use no `this`, so a view may
// select one alone.
export interface AppActions {
  addEntry: (
    content: string,
    tags: string[],
    category?: EntryCategory,
    date?: string,
    heading?: string,
    priority?: EntryPriority,
    dueDate?: string,
    progress?: number,
  ) => Promise<boolean>;
  updateEntry: (id: string, patch: Patch<Entry>) => Promise<boolean>;
  deleteEntry: (id: string) => Promise<boolean>;
  setEntryProgress: (id: string, value: number) => Promise<boolean>;
  addTag: (name: string, color: string, categoryId: string) => Promise<boolean>;
  updateTag: (id: string, patch: Patch<Tag>) => Promise<boolean>;
  deleteTag: (id: string) => Promise<boolean>;
  // The new category's id, or null when it was not stored.
  addTagCategory: (name: string) => Promise<string | null>;
  updateTagCategory: (id: string, patch: Patch<TagCategory>) => Promise<boolean>;
  deleteTagCategory: (id: string) => Promise<boolean>;
  setActiveView: (view: ViewId) => void;
  setQuickEntryOpen: (open: boolean) => void;
  setSearchOpen: (open: boolean, rect?: SearchButtonRect | null) => void;
  setSearchQuery: (query: string) => void;
  setSelectedTagId: (id: string | null) => void;
  setSelectedDateRange: (range: DateRange | null) => void;
  setSyncMeta: (patch: Partial<SyncMeta>) => void;
  // Puts the entries as stored in place of the page's own (another window
  // saved them); false when nothing readable as a list is stored, or, unless
  // `empty` is given, an empty list.
  reloadEntries: (empty?: boolean) => boolean;
  // A start without the stored records shows no sample entries: they would
  // pass for a fresh installation.
  dropSampleEntries: () => void;
  // Records from the sync server: merged last writer wins, or removed with the
  // cascades of the local deletions. Each answers whether its write landed; a
  // change that did not is not taken.
  mergeRemoteEntries: (list: readonly Entry[]) => Promise<boolean>;
  mergeRemoteTags: (list: readonly Tag[]) => Promise<boolean>;
  mergeRemoteCategories: (list: readonly TagCategory[]) => Promise<boolean>;
  removeRemoteEntries: (ids: readonly string[]) => Promise<boolean>;
  removeRemoteTags: (ids: readonly string[]) => Promise<boolean>;
  // `at` maps each removed category to the time of its deletion.
  removeRemoteCategories: (at: ReadonlyMap<string, number>) => Promise<boolean>;
}

export type AppStore = AppData & AppActions;

// ---- push timer -------------------------------------------------------------

export const PUSH_DELAY_MS = 1500;
let pushTimer: ReturnType<typeof setTimeout> | null = null;

export function schedulePush(): void {
  if (pushTimer !== null) clearTimeout(pushTimer);
  pushTimer = setTimeout(() => {
    pushTimer = null;
    pushChanges().catch(() => {});
  }, PUSH_DELAY_MS);
}

// The push of the changes due, through the sync client the frame connected.
export function pushChanges(): Promise<PushResult> {
  return pushFor(useAppStore.getState().syncMeta);
}

export function cancelScheduledPush(): void {
  if (pushTimer !== null) clearTimeout(pushTimer);
  pushTimer = null;
}

// ---- helpers --------------------------------------------------------------

function stamp(r: { updatedAt?: number | null }): number {
  return typeof r.updatedAt === "number" && Number.isFinite(r.updatedAt) ? r.updatedAt : 0;
}

// A local change is stamped later than the version it replaces, so that it wins
// over that version on every device, whatever this device's clock says.
export function stampAfter(replaced: { updatedAt?: number | null } | undefined, now: number): number {
  return replaced ? Math.max(now, stamp(replaced) + 1) : now;
}

function applyPatch<T extends { updatedAt?: number }>(record: T, patch: Patch<T>, now: number): T {
  const out = { ...record } as Record<string, unknown>;
  for (const key of Object.keys(patch)) {
    const value = (patch as Record<string, unknown>)[key];
    if (value === undefined) delete out[key];
    else out[key] = value;
  }
  out.updatedAt = stampAfter(record, now);
  return out as T;
}

function patchById<T extends { id: string; updatedAt?: number }>(
  list: readonly T[],
  id: string,
  patch: Patch<T>,
  now: number,
): T[] {
  return list.map((r) => (r.id === id ? applyPatch(r, patch, now) : r));
}

// The time a deletion is recorded with: later than every copy of the record here.
function deletionStamp(list: readonly { id: string; updatedAt?: number }[], id: string, now: number): number {
  let at = now;
  for (const r of list) if (r.id === id) at = Math.max(at, stampAfter(r, now));
  return at;
}

// Last writer wins; a tie goes to the incoming record. Places are kept, new ids appended.
export function mergeById<T extends { id: string; updatedAt?: number }>(
  local: readonly T[],
  incoming: readonly T[],
): T[] {
  const at = new Map<string, number>();
  for (let i = 0; i < local.length; i++) if (!at.has(local[i].id)) at.set(local[i].id, i);
  const out = local.slice();
  for (const r of incoming) {
    const i = at.get(r.id);
    if (i === undefined) {
      at.set(r.id, out.length);
      out.push(r);
    } else if (stamp(r) >= stamp(out[i])) {
      out[i] = r;
    }
  }
  return out;
}

type RecordState = Pick<AppData, "entries" | "tags" | "tagCategories">;

// A deleted tag leaves every entry; the entries keep their `updatedAt` (their
// copies elsewhere still carry the tag), and which entries carried it is kept
// in case the tag comes back.
function withoutTags(
  state: RecordState,
  gone: ReadonlySet<string>,
): Pick<AppData, "tags" | "entries"> & { carried: Map<string, [string, number][]> } {
  const carried = new Map<string, [string, number][]>();
  const entries = state.entries.map((e) => {
    if (!e.tags.some((t) => gone.has(t))) return e;
    for (const t of e.tags) {
      if (!gone.has(t)) continue;
      let list = carried.get(t);
      if (!list) carried.set(t, (list = []));
      list.push([e.id, stamp(e)]);
    }
    return { ...e, tags: e.tags.filter((t) => !gone.has(t)) };
  });
  return { tags: state.tags.filter((t) => !gone.has(t.id)), entries, carried };
}

// Tags that come back go back on the entries that carried them. An entry changed
// since its copy elsewhere lost the tag is stamped and sent again.
function withReturnedTags(
  entries: Entry[],
  returned: readonly string[],
  now: number,
): { entries: Entry[]; changed: string[] } {
  const known = carriersOf(returned);
  const back = new Map<string, Map<string, number>>();
  for (const [tagId, list] of Object.entries(known))
    for (const [entryId, at] of list) {
      let tags = back.get(entryId);
      if (!tags) back.set(entryId, (tags = new Map<string, number>()));
      tags.set(tagId, at);
    }
  if (back.size === 0) return { entries, changed: [] };
  const changed: string[] = [];
  const out = entries.map((e) => {
    const tags = back.get(e.id);
    if (!tags) return e;
    const missing = [...tags.keys()].filter((t) => !e.tags.includes(t));
    if (missing.length === 0) return e;
    const edited = [...tags.values()].some((at) => at !== stamp(e));
    if (!edited) return { ...e, tags: [...e.tags, ...missing] };
    changed.push(e.id);
    return { ...e, tags: [...e.tags, ...missing], updatedAt: stampAfter(e, now) };
  });
  return { entries: out, changed };
}

// A category deleted here moves its tags to the category that comes first in
// display order, stamped so that the move reaches every device; a category
// deleted elsewhere leaves its tags as they are, since the device that deleted
// it sends them moved (the tag lists show a tag without its category under the
// first one meanwhile). A list left empty falls back to the default
// categories, stamped just after the latest deletion so that every device
// makes the same records.
function withoutCategories(
  state: RecordState,
  at: ReadonlyMap<string, number>,
  movedAt: number | null,
): Pick<AppData, "tagCategories" | "tags"> & { restored: string[]; moved: string[] } {
  let tagCategories = state.tagCategories.filter((c) => !at.has(c.id));
  let restored: string[] = [];
  if (tagCategories.length === 0) {
    const after = Math.max(0, ...at.values()) + 1;
    tagCategories = defaultCategories().map((c) => ({ ...c, updatedAt: after }));
    restored = tagCategories.map((c) => c.id);
  }
  if (movedAt === null) return { tagCategories, tags: state.tags, restored, moved: [] };
  let target = tagCategories[0];
  for (const c of tagCategories) if (c.order < target.order) target = c;
  const moved: string[] = [];
  const tags = state.tags.map((t) => {
    if (!at.has(t.categoryId)) return t;
    moved.push(t.id);
    return { ...t, categoryId: target.id, updatedAt: stampAfter(t, movedAt) };
  });
  return { tagCategories, tags, restored, moved };
}

export function initialData(): AppData {
  const lists = loadLists();
  return {
    entries: lists.entries,
    tags: lists.tags,
    tagCategories: lists.tagCategories,
    activeView: "weekly",
    quickEntryOpen: false,
    searchOpen: false,
    searchQuery: "",
    searchButtonRect: null,
    selectedTagId: null,
    selectedDateRange: null,
    syncMeta: defaultSyncMeta(),
    saveError: null,
  };
}

type RecordLists = Pick<AppData, "entries" | "tags" | "tagCategories">;

const LIST_KEYS: Readonly<Record<keyof RecordLists, string>> = {
  entries: KEYS.entries,
  tags: KEYS.tags,
  tagCategories: KEYS.categories,
};

// ---- the store ------------------------------------------------------------

// Every record write made so far, for those who wait until storage has answered them.
let answered: Promise<unknown> = Promise.resolve();
export const recordWritesAnswered = (): Promise<void> => answered.then(() => undefined);
let forgetPending = (): void => {};
let entriesPending = (): boolean => false;
// Whether a change of this page's entries is still on its way to storage.
export const entriesUnanswered = (): boolean => entriesPending();

runMigrations();

export const useAppStore = create<AppStore>()((set, get) => {
  // The newest list of each kind handed to storage and not yet answered: a
  // change made meanwhile builds on it, not on the published state, or it
  // would drop the change before it.
  let pending: Partial<RecordLists> = {};
  forgetPending = () => (pending = {});
  entriesPending = () => pending.entries !== undefined;
  const lastWrite: Record<keyof RecordLists, number> = { entries: 0, tags: 0, tagCategories: 0 };
  const lastShown: Record<keyof RecordLists, number> = { entries: 0, tags: 0, tagCategories: 0 };
  let writes = 0;

  function current(): RecordLists {
    const s = get();
    return {
      entries: pending.entries ?? s.entries,
      tags: pending.tags ?? s.tags,
      tagCategories: pending.tagCategories ?? s.tagCategories,
    };
  }

  // The one step of every record change: store the changed lists, then note
  // which records the user changed for the next push, schedule that push and
  // publish. When a list is refused, the lists this step stored are put back,
  // nothing is published or pushed, and the refusal stays in `saveError`
  // until a later write lands.
  function commit(lists: Partial<RecordLists>, push: boolean, changed?: ChangedIds): Promise<boolean> {
    const done = store(lists, push, changed);
    answered = Promise.all([answered, done]);
    return done;
  }

  // What the server sent or took away is stored but not pushed back; once it
  // is kept, the ids of that kind held back for the server are let go.
  async function commitFromServer(
    lists: Partial<RecordLists>,
    kind: TombstoneKind,
    ids: Iterable<string>,
  ): Promise<boolean> {
    if (!(await commit(lists, false))) return false;
    releaseHeld(kind, ids);
    return true;
  }

  async function store(lists: Partial<RecordLists>, push: boolean, changed?: ChangedIds): Promise<boolean> {
    const names = Object.keys(lists) as (keyof RecordLists)[];
    const write = ++writes;
    const before = names.map((n) => readItem(LIST_KEYS[n]));
    for (const name of names) {
      pending[name] = lists[name] as never;
      lastWrite[name] = write;
    }
    const results = await Promise.all(names.map((n) => saveList(LIST_KEYS[n], lists[n] as readonly object[])));
    const newest = names.filter((n) => lastWrite[n] === write);
    const refused = results.find((r) => !r.ok);
    if (refused && !refused.ok) {
      // A later write of a list carries this change too; that write decides.
      const back = names.filter((n, i) => results[i].ok && lastWrite[n] === write);
      await Promise.all(back.map((n) => commitItem(LIST_KEYS[n], before[names.indexOf(n)])));
      for (const n of newest) delete pending[n];
      console.warn(`records not stored (${refused.reason})`, refused.detail ?? "");
      set({ saveError: saveErrorOf(refused.reason, refused.detail) });
      return false;
    }
    for (const n of newest) delete pending[n];
    const shown: Partial<RecordLists> = {};
    for (const n of names)
      if (lastShown[n] < write) {
        lastShown[n] = write;
        shown[n] = lists[n] as never;
      }
    if (changed) markChanged(changed);
    if (push) schedulePush();
    set(get().saveError === null ? shown : { ...shown, saveError: null });
    return true;
  }

  return {
    ...initialData(),

    addEntry(content, tags, category = "progress", date, heading, priority, dueDate, progress) {
      const now = Date.now();
      const cat = category || "progress";
      const built: Entry = {
        id: newId(),
        content,
        ...(heading ? { heading } : {}),
        // A copy: the stored text of a record is kept, so the record must not change later.
        tags: [...tags],
        category: cat,
        progress: progress !== undefined && progress !== null ? progress : cat === "progress" ? 100 : 0,
        priority: priority || "normal",
        ...(dueDate ? { dueDate } : {}),
        date: date || todayString(),
        createdAt: now,
        updatedAt: now,
        order: 0,
      };
      return commit({ entries: [built, ...current().entries] }, true, { entry: [built.id] });
    },

    updateEntry(id, patch) {
      return commit({ entries: patchById(current().entries, id, patch, Date.now()) }, true, { entry: [id] });
    },

    async deleteEntry(id) {
      const state = current();
      const at = deletionStamp(state.entries, id, Date.now());
      if (!(await commit({ entries: state.entries.filter((e) => e.id !== id) }, true))) return false;
      recordDeletion("entry", id, at);
      return true;
    },

    setEntryProgress(id, value) {
      const now = Date.now();
      const progress = clampProgress(value);
      const entries = current().entries.map((e) =>
        e.id === id ? { ...e, progress, updatedAt: stampAfter(e, now) } : e,
      );
      return commit({ entries }, true, { entry: [id] });
    },

    addTag(name, color, categoryId) {
      const now = Date.now();
      const id = newId();
      return commit(
        { tags: [...current().tags, { id, name, color, categoryId, createdAt: now, updatedAt: now }] },
        true,
        {
          tag: [id],
        },
      );
    },

    updateTag(id, patch) {
      return commit({ tags: patchById(current().tags, id, patch, Date.now()) }, true, { tag: [id] });
    },

    async deleteTag(id) {
      const state = current();
      const at = deletionStamp(state.tags, id, Date.now());
      const { tags, entries, carried } = withoutTags(state, new Set([id]));
      if (!(await commit({ tags, entries }, true))) return false;
      for (const [tagId, list] of carried) rememberCarriers(tagId, list);
      recordDeletion("tag", id, at);
      return true;
    },

    async addTagCategory(name) {
      const now = Date.now();
      const id = newId();
      const tagCategories = [...current().tagCategories, { id, name, order: now, createdAt: now, updatedAt: now }];
      return (await commit({ tagCategories }, true, { tagCategory: [id] })) ? id : null;
    },

    updateTagCategory(id, patch) {
      return commit({ tagCategories: patchById(current().tagCategories, id, patch, Date.now()) }, true, {
        tagCategory: [id],
      });
    },

    async deleteTagCategory(id) {
      const state = current();
      const at = deletionStamp(state.tagCategories, id, Date.now());
      const { tagCategories, tags, restored, moved } = withoutCategories(state, new Map([[id, at]]), Date.now());
      if (!(await commit({ tagCategories, tags }, true, { tagCategory: restored, tag: moved }))) return false;
      recordDeletion("tagCategory", id, at);
      return true;
    },

    setActiveView(view) {
      set({ activeView: view, selectedTagId: null, selectedDateRange: null });
    },
    setQuickEntryOpen(open) {
      set({ quickEntryOpen: open });
    },
    setSearchOpen(open, rect) {
      set({ searchOpen: open, searchButtonRect: open && rect ? { right: rect.right, bottom: rect.bottom } : null });
    },
    setSearchQuery(query) {
      set({ searchQuery: query });
    },
    setSelectedTagId(id) {
      set({ selectedTagId: id });
    },
    setSelectedDateRange(range) {
      set({ selectedDateRange: range });
    },

    setSyncMeta(patch) {
      set({ syncMeta: { ...get().syncMeta, ...patch } });
    },

    reloadEntries(empty = false) {
      const list = readStoredEntries();
      if (!list || (list.length === 0 && !empty)) return false;
      const mine = pending.entries;
      if (!mine) {
        set({ entries: list });
        return true;
      }
      // A change of this page is still on its way and the other window wrote
      // the whole list without it: keep both, without bringing back what this
      // change removed, and store the two together.
      const removed = new Set(get().entries.map((e) => e.id));
      for (const e of mine) removed.delete(e.id);
      void commit(
        {
          entries: mergeById(
            mine,
            list.filter((e) => !removed.has(e.id)),
          ),
        },
        false,
      );
      return true;
    },

    dropSampleEntries() {
      if (readItem(KEYS.entries) === null) set({ entries: [] });
    },

    // Records from the server are saved at once (they are not pulled again) but
    // not pushed back.
    mergeRemoteEntries(list) {
      const incoming = repairList(list, repairEntry);
      return commitFromServer(
        { entries: mergeById(current().entries, incoming) },
        "entry",
        incoming.map((e) => e.id),
      );
    },
    async mergeRemoteTags(list) {
      const state = current();
      const incoming = repairList(list, repairTagRecord);
      const had = new Set(state.tags.map((t) => t.id));
      const returned = [...new Set(incoming.map((t) => t.id).filter((id) => !had.has(id)))];
      const tags = mergeById(state.tags, incoming);
      const back = withReturnedTags(state.entries, returned, Date.now());
      const lists = back.entries === state.entries ? { tags } : { tags, entries: back.entries };
      if (!(await commit(lists, back.changed.length > 0, { entry: back.changed }))) return false;
      forgetCarriers(returned);
      releaseHeld(
        "tag",
        incoming.map((t) => t.id),
      );
      return true;
    },
    mergeRemoteCategories(list) {
      const incoming = repairList(list, repairCategoryRecord);
      return commitFromServer(
        { tagCategories: mergeById(current().tagCategories, incoming) },
        "tagCategory",
        incoming.map((c) => c.id),
      );
    },

    removeRemoteEntries(ids) {
      const gone = new Set(ids);
      return commitFromServer({ entries: current().entries.filter((e) => !gone.has(e.id)) }, "entry", gone);
    },
    async removeRemoteTags(ids) {
      const gone = new Set(ids);
      const { tags, entries, carried } = withoutTags(current(), gone);
      if (!(await commit({ tags, entries }, false))) return false;
      for (const [tagId, list] of carried) rememberCarriers(tagId, list);
      releaseHeld("tag", gone);
      return true;
    },
    removeRemoteCategories(at) {
      const { tagCategories } = withoutCategories(current(), at, null);
      return commitFromServer({ tagCategories }, "tagCategory", at.keys());
    },
  };
});

onLateRefusal((_key, refused) => {
  if (!refused.ok) useAppStore.setState({ saveError: saveErrorOf(refused.reason, refused.detail) });
});
markStoreEntries(useAppStore.getState().entries);
useAppStore.subscribe((s) => markStoreEntries(s.entries));

// Puts the tags and categories as stored in place of the page's own: the
// floating page follows what the main window changed since it started.
export function reloadStoredTags(): void {
  useAppStore.setState({ tags: loadTags(), tagCategories: loadCategories() });
}

// Reloads the lists from storage and restores every other field to its start value.
export function resetAppStoreForTests(): void {
  cancelScheduledPush();
  forgetPending();
  useAppStore.setState(initialData());
  markStoreEntries(useAppStore.getState().entries);
}

// ---- selectors --------------------------------------------------------------

const EMPTY: Entry[] = [];

let filteredMemo: { entries: Entry[]; tagId: string | null; range: DateRange | null; result: Entry[] } | null = null;

export function selectFilteredEntries(state: AppData): Entry[] {
  const { entries, selectedTagId: tagId, selectedDateRange: range } = state;
  const m = filteredMemo;
  if (m && m.entries === entries && m.tagId === tagId && m.range === range) return m.result;
  const sorted = sortedEntries(entries);
  const base = tagId === null ? sorted : entriesWithTag(sorted, tagId);
  const result = range === null ? base : rangeOf(base, range.start, range.end);
  filteredMemo = { entries, tagId, range, result };
  return result;
}

let searchMemo: { entries: Entry[]; tags: Tag[]; query: string; result: Entry[] } | null = null;

export function selectSearchResults(state: AppData): Entry[] {
  const { entries, tags, searchQuery: query } = state;
  const m = searchMemo;
  if (m && m.entries === entries && m.tags === tags && m.query === query) return m.result;
  const q = query.trim().toLowerCase();
  let result = EMPTY;
  if (q !== "") {
    const sorted = sortedEntries(entries);
    const texts = searchTexts(sorted, tags);
    result = [];
    for (let i = 0; i < sorted.length; i++) if (matchesLowered(texts[i], q)) result.push(sorted[i]);
  }
  searchMemo = { entries, tags, query, result };
  return result;
}

// Builds the search texts ahead of the first keystroke (the search panel asks
// when it opens), so that keystroke only matches.
export function prepareSearch(state: AppData): void {
  searchTexts(sortedEntries(state.entries), state.tags);
}

export { compareEntries };
