// The page's one state store: the record lists with the actions that change
// them (each writes its whole list to local storage before the new state is
// published), the interface state several views share, and the sync state.
import { create } from "zustand";
import { todayString } from "./dates";
import { compareEntries, entriesWithTag, markStoreEntries, rangeOf, searchTexts, sortedEntries } from "./entryOrder";
import {
  KEYS,
  clampProgress,
  loadCategories,
  loadLists,
  loadTags,
  repairCategoryRecord,
  repairEntry,
  repairTagRecord,
  runMigrations,
  saveList,
} from "./persistence";
import { matchesLowered } from "./search";
import { connectSyncMeta, defaultSyncMeta, pushChanges, recordDeletion } from "./sync";
import type { DateRange, Entry, EntryCategory, EntryPriority, SyncMeta, Tag, TagCategory, ViewId } from "./types";
import { newId } from "./types";

export interface SearchButtonRect {
  right: number;
  bottom: number;
}

// A field given as undefined is removed from the record.
export type Patch<T> = { [K in keyof T]?: T[K] | undefined };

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
}

export interface AppActions {
  addEntry(
    content: string,
    tags: string[],
    category?: EntryCategory,
    date?: string,
    heading?: string,
    priority?: EntryPriority,
    dueDate?: string,
    progress?: number,
  ): void;
  updateEntry(id: string, patch: Patch<Entry>): void;
  deleteEntry(id: string): void;
  setEntryProgress(id: string, value: number): void;
  addTag(name: string, color: string, categoryId: string): void;
  updateTag(id: string, patch: Patch<Tag>): void;
  deleteTag(id: string): void;
  addTagCategory(name: string): string;
  updateTagCategory(id: string, patch: Patch<TagCategory>): void;
  deleteTagCategory(id: string): void;
  setActiveView(view: ViewId): void;
  setQuickEntryOpen(open: boolean): void;
  setSearchOpen(open: boolean, rect?: SearchButtonRect | null): void;
  setSearchQuery(query: string): void;
  setSelectedTagId(id: string | null): void;
  setSelectedDateRange(range: DateRange | null): void;
  setSyncMeta(patch: Partial<SyncMeta>): void;
  mergeRemoteEntries(list: readonly Entry[]): void;
  mergeRemoteTags(list: readonly Tag[]): void;
  mergeRemoteCategories(list: readonly TagCategory[]): void;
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

export function cancelScheduledPush(): void {
  if (pushTimer !== null) clearTimeout(pushTimer);
  pushTimer = null;
}

// ---- helpers --------------------------------------------------------------

function applyPatch<T extends object>(record: T, patch: Patch<T>, now: number): T {
  const out = { ...record } as Record<string, unknown>;
  for (const key of Object.keys(patch)) {
    const value = (patch as Record<string, unknown>)[key];
    if (value === undefined) delete out[key];
    else out[key] = value;
  }
  out.updatedAt = now;
  return out as T;
}

function patchById<T extends { id: string }>(list: readonly T[], id: string, patch: Patch<T>, now: number): T[] {
  return list.map((r) => (r.id === id ? applyPatch(r, patch, now) : r));
}

function stamp(r: { updatedAt?: number | null }): number {
  return typeof r.updatedAt === "number" ? r.updatedAt : 0;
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

function repaired<T>(list: readonly unknown[], repair: (v: unknown) => T | null): T[] {
  const out: T[] = [];
  if (!Array.isArray(list)) return out;
  for (const item of list) {
    const r = repair(item);
    if (r !== null) out.push(r);
  }
  return out;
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
  };
}

// ---- the store ------------------------------------------------------------

runMigrations();

export const useAppStore = create<AppStore>()((set, get) => ({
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
    const entries = [built, ...get().entries];
    saveList(KEYS.entries, entries);
    schedulePush();
    set({ entries });
  },

  updateEntry(id, patch) {
    const entries = patchById(get().entries, id, patch, Date.now());
    saveList(KEYS.entries, entries);
    schedulePush();
    set({ entries });
  },

  deleteEntry(id) {
    recordDeletion("entry", id, Date.now());
    const entries = get().entries.filter((e) => e.id !== id);
    saveList(KEYS.entries, entries);
    schedulePush();
    set({ entries });
  },

  setEntryProgress(id, value) {
    const now = Date.now();
    const progress = clampProgress(value);
    const entries = get().entries.map((e) => (e.id === id ? { ...e, progress, updatedAt: now } : e));
    saveList(KEYS.entries, entries);
    set({ entries });
  },

  addTag(name, color, categoryId) {
    const now = Date.now();
    const tags = [...get().tags, { id: newId(), name, color, categoryId, createdAt: now, updatedAt: now }];
    saveList(KEYS.tags, tags);
    schedulePush();
    set({ tags });
  },

  updateTag(id, patch) {
    const tags = patchById(get().tags, id, patch, Date.now());
    saveList(KEYS.tags, tags);
    schedulePush();
    set({ tags });
  },

  deleteTag(id) {
    recordDeletion("tag", id, Date.now());
    const state = get();
    const tags = state.tags.filter((t) => t.id !== id);
    const entries = state.entries.map((e) =>
      e.tags.includes(id) ? { ...e, tags: e.tags.filter((t) => t !== id) } : e,
    );
    saveList(KEYS.tags, tags);
    saveList(KEYS.entries, entries);
    schedulePush();
    set({ tags, entries });
  },

  addTagCategory(name) {
    const now = Date.now();
    const id = newId();
    const tagCategories = [...get().tagCategories, { id, name, order: now, createdAt: now, updatedAt: now }];
    saveList(KEYS.categories, tagCategories);
    schedulePush();
    set({ tagCategories });
    return id;
  },

  updateTagCategory(id, patch) {
    const tagCategories = patchById(get().tagCategories, id, patch, Date.now());
    saveList(KEYS.categories, tagCategories);
    schedulePush();
    set({ tagCategories });
  },

  deleteTagCategory(id) {
    recordDeletion("tagCategory", id, Date.now());
    const state = get();
    const tagCategories = state.tagCategories.filter((c) => c.id !== id);
    let target: TagCategory | undefined;
    for (const c of tagCategories) if (!target || c.order < target.order) target = c;
    const targetId = target ? target.id : "cat-1";
    const tags = state.tags.map((t) => (t.categoryId === id ? { ...t, categoryId: targetId } : t));
    saveList(KEYS.categories, tagCategories);
    saveList(KEYS.tags, tags);
    set({ tagCategories, tags });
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

  // Merged records are saved at once (they are not pulled again) but not pushed.
  mergeRemoteEntries(list) {
    const entries = mergeById(get().entries, repaired(list, repairEntry));
    saveList(KEYS.entries, entries);
    set({ entries });
  },
  mergeRemoteTags(list) {
    const tags = mergeById(get().tags, repaired(list, repairTagRecord));
    saveList(KEYS.tags, tags);
    set({ tags });
  },
  mergeRemoteCategories(list) {
    const tagCategories = mergeById(get().tagCategories, repaired(list, repairCategoryRecord));
    saveList(KEYS.categories, tagCategories);
    set({ tagCategories });
  },
}));

connectSyncMeta(() => useAppStore.getState().syncMeta);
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

export { compareEntries };
