// The entry list in display order (date descending, then createdAt descending,
// ties in list order) and the lower-cased search texts, kept between changes.
// Actions replace one record or put one in front, so the order is mended in
// one pass instead of sorted again.
import type { Entry, Tag } from "./types";

export function compareEntries(a: Entry, b: Entry): number {
  if (a.date !== b.date) return a.date < b.date ? 1 : -1;
  return b.createdAt - a.createdAt;
}

// Index of the first item of `sorted` that `x` must stand before, `x` being
// earlier in the list than every item of equal keys.
function insertionPoint(sorted: readonly Entry[], x: Entry): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (compareEntries(sorted[mid], x) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function sameKeys(a: Entry, b: Entry): boolean {
  return a.date === b.date && a.createdAt === b.createdAt;
}

const MAX_SCANNED_CHANGES = 8;

function mend(prev: readonly Entry[], prevSorted: readonly Entry[], next: readonly Entry[]): Entry[] | null {
  const n = next.length;
  const p = prev.length;
  if (n === p + 1) {
    // A new record in front (addEntry).
    for (let i = 0; i < p; i++) if (next[i + 1] !== prev[i]) return null;
    const x = next[0];
    const at = insertionPoint(prevSorted, x);
    const out = prevSorted.slice();
    out.splice(at, 0, x);
    return out;
  }
  if (n === p) {
    // Records replaced in place without a change of date or creation time.
    const changed: number[] = [];
    for (let i = 0; i < n; i++) {
      if (next[i] !== prev[i]) {
        if (!sameKeys(next[i], prev[i])) return null;
        changed.push(i);
      }
    }
    if (changed.length === 0) return prevSorted.slice();
    if (changed.length <= MAX_SCANNED_CHANGES) {
      const out = prevSorted.slice();
      for (const i of changed) {
        const at = out.indexOf(prev[i]);
        if (at < 0) return null;
        out[at] = next[i];
      }
      return out;
    }
    const swap = new Map<Entry, Entry>();
    for (const i of changed) swap.set(prev[i], next[i]);
    if (swap.size !== changed.length) return null;
    return prevSorted.map((e) => swap.get(e) ?? e);
  }
  if (n < p) {
    // Records removed (deleteEntry), the others unchanged and in their order.
    const removed = new Set<Entry>();
    let j = 0;
    for (let i = 0; i < p; i++) {
      if (j < n && prev[i] === next[j]) j++;
      else removed.add(prev[i]);
    }
    if (j !== n || removed.size !== p - n) return null;
    return prevSorted.filter((e) => !removed.has(e));
  }
  return null;
}

let lastEntries: readonly Entry[] | null = null;
let lastSorted: Entry[] = [];

export function sortedEntries(entries: readonly Entry[]): Entry[] {
  if (entries === lastEntries) return lastSorted;
  const mended = lastEntries ? mend(lastEntries, lastSorted, entries) : null;
  lastSorted = mended ?? entries.slice().sort(compareEntries);
  lastEntries = entries;
  return lastSorted;
}

// The store's current list: for it the kept order is worth mending, so the
// statistics may read a week or a month out of it without a pass over all.
let storeList: readonly Entry[] | null = null;

export function markStoreEntries(list: readonly Entry[]): void {
  storeList = list;
}

// The display order of `entries` when it is at hand cheaply, else null.
export function orderIfKept(entries: readonly Entry[]): Entry[] | null {
  if (entries === lastEntries) return lastSorted;
  return entries === storeList ? sortedEntries(entries) : null;
}

// The display order puts one date range in one run: find its ends by binary search.
export function rangeOf(sorted: readonly Entry[], start: string, end: string): Entry[] {
  const first = (test: (e: Entry) => boolean) => {
    let lo = 0;
    let hi = sorted.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (test(sorted[mid])) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  };
  const from = first((e) => e.date <= end);
  const to = first((e) => e.date < start);
  return from < to ? sorted.slice(from, to) : [];
}

// The entries of each tag in display order, built in one pass the first time a
// tag is asked for, so that switching between tags costs nothing.
let tagListsFor: Entry[] | null = null;
let tagLists = new Map<string, Entry[]>();

const NO_ENTRIES: Entry[] = [];

export function entriesWithTag(sorted: Entry[], tagId: string): Entry[] {
  if (sorted !== tagListsFor) {
    tagListsFor = sorted;
    tagLists = new Map();
    for (const e of sorted) {
      const ids = e.tags;
      for (let i = 0; i < ids.length; i++) {
        const list = tagLists.get(ids[i]);
        if (!list) tagLists.set(ids[i], [e]);
        else if (list[list.length - 1] !== e) list.push(e);
      }
    }
  }
  return tagLists.get(tagId) ?? NO_ENTRIES;
}

// ---- search texts --------------------------------------------------------

let textTags: readonly Tag[] | null = null;
let tagNames = new Map<string, string>();
let textOf = new WeakMap<Entry, string>();

function searchTextOf(e: Entry): string {
  let text = textOf.get(e);
  if (text === undefined) {
    let names = "";
    const ids = e.tags;
    for (let i = 0; i < ids.length; i++) names += (i ? " " : "") + (tagNames.get(ids[i]) ?? "");
    text = `${e.content} ${names} ${e.date}`.toLowerCase();
    textOf.set(e, text);
  }
  return text;
}

let textsFor: Entry[] | null = null;
let texts: string[] = [];

// The search texts of `sortedEntries(entries)`, position by position.
export function searchTexts(sorted: Entry[], tags: readonly Tag[]): string[] {
  if (tags !== textTags) {
    textTags = tags;
    tagNames = new Map(tags.map((t) => [t.id, t.name]));
    textOf = new WeakMap();
    textsFor = null;
  }
  if (sorted !== textsFor) {
    texts = sorted.map(searchTextOf);
    textsFor = sorted;
  }
  return texts;
}

export function resetEntryOrderCache(): void {
  lastEntries = null;
  lastSorted = [];
  textTags = null;
  textsFor = null;
  texts = [];
  tagListsFor = null;
  tagLists = new Map();
  storeList = null;
}
