// The entries of a date range in the order of the store's list, read out of
// the kept display order (entryOrder.ts), so that a view of one week or of
// the heat map's twelve weeks costs that range and not the whole history.
import { rangeOf, sortedEntries } from "./entryOrder";
import type { Entry } from "./types";

let positionsFor: readonly Entry[] | null = null;
let positions = new Map<Entry, number>();
// A few views read a few ranges each; stepping through weeks only adds more.
const MAX_RANGES = 16;
let rangesFor: readonly Entry[] | null = null;
let ranges = new Map<string, Entry[]>();

function positionOf(entries: readonly Entry[]): Map<Entry, number> {
  if (entries !== positionsFor) {
    positionsFor = entries;
    positions = new Map();
    for (let i = 0; i < entries.length; i++) if (!positions.has(entries[i])) positions.set(entries[i], i);
  }
  return positions;
}

// Both ends included, compared as text. Expects the store's records, whose
// dates are texts (persistence repairs them on the way in).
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
  if (slice.length > 1) {
    const at = positionOf(entries);
    slice.sort((a, b) => (at.get(a) as number) - (at.get(b) as number));
  }
  ranges.set(key, slice);
  return slice;
}
