// The global search's results, kept per query while the entries and the tags
// stay the same. Every text that holds a query's characters in order also
// holds those of any query they contain in order, so a query typed on from an
// earlier one is matched against that one's results only, and a query typed
// back to is answered from what it found before.
import { searchTexts, sortedEntries } from "./entryOrder";
import { matchesLowered } from "./search";
import type { Entry, Tag } from "./types";

interface Found {
  // Positions in the display order, ascending.
  at: number[];
  entries: Entry[];
}

// A query and its narrowing steps; more is rarely typed before the list changes.
const MAX_QUERIES = 32;
const EMPTY: Entry[] = [];

let sortedFor: Entry[] | null = null;
let tagsFor: readonly Tag[] | null = null;
let found = new Map<string, Found>();

// None while the trimmed query is empty; otherwise, in display order, every
// entry whose text, tag names and date hold the query's characters in order,
// ignoring case.
export function searchResults(entries: readonly Entry[], tags: readonly Tag[], query: string): Entry[] {
  const q = query.trim().toLowerCase();
  if (q === "") return EMPTY;
  const sorted = sortedEntries(entries);
  const texts = searchTexts(sorted, tags);
  if (sorted !== sortedFor || tags !== tagsFor || found.size >= MAX_QUERIES) {
    sortedFor = sorted;
    tagsFor = tags;
    found = new Map();
  }
  const hit = found.get(q);
  if (hit) return hit.entries;
  let from: number[] | null = null;
  for (const [k, f] of found) if ((!from || f.at.length < from.length) && matchesLowered(q, k)) from = f.at;
  const at: number[] = [];
  if (from) {
    for (const i of from) if (matchesLowered(texts[i], q)) at.push(i);
  } else {
    for (let i = 0; i < texts.length; i++) if (matchesLowered(texts[i], q)) at.push(i);
  }
  const result = { at, entries: at.map((i) => sorted[i]) };
  found.set(q, result);
  return result.entries;
}

export function resetSearchResults(): void {
  sortedFor = null;
  tagsFor = null;
  found = new Map();
}
