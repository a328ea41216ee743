// The entries of a date range in the order of the store's list, read out of
// the kept display order (entryOrder.ts), so that a view of one week or of
// the heat map's twelve weeks costs that range and not the whole history.
import { rangeOf, sortedEntries } from "./entryOrder";
import type { Entry } from "./types";

// A few views read a few ranges each; stepping through weeks only adds more.
const MAX_RANGES = 16;
let rangesFor: readonly Entry[] | null = null;
let ranges = new Map<string, Entry[]>();

// The slice's entries in list order: a walk from the front of the list that
// stops at the last of them. Recent days, which the views mostly show, were
// written recently and stand near the front.
function inListOrder(entries: readonly Entry[], slice: readonly Entry[]): Entry[] {
  const wanted = new Set(slice);
  const out: Entry[] = [];
  for (let i = 0; i < entries.length && out.length < slice.length; i++)
    if (wanted.has(entries[i])) out.push(entries[i]);
  return out;
}

// Both ends included, compared as text. Expects the store's records, whose
// dates are texts (the store's repair step checks them on the way in).
export function entriesInRange(entries: readonly Entry[], start: string, end: string): Entry[] {
  if (entries !== rangesFor || ranges.size >= MAX_RANGES) {
    rangesFor = entries;
    ranges = new Map();
  }
  const key = `${start}|${end}`;
  const hit = ranges.get(key);
  if (hit) return hit;
  const slice = rangeOf(sortedEntries(entries), start, end);
  // The display order keeps list order only among equal dates and times.
  const result = slice.length > 1 ? inListOrder(entries, slice) : slice;
  ranges.set(key, result);
  return result;
}
