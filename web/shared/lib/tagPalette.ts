// The colours a new tag is offered, in both tag editors. The first is the
// colour a tag without a usable one is drawn in.
import { DEFAULT_TAG_COLOR } from "./safeValues";

export const TAG_PALETTE: readonly string[] = Object.freeze([
  DEFAULT_TAG_COLOR,
  "#10b981",
  "#f59e0b",
  "#ef4444",
  "#8b5cf6",
  "#06b6d4",
  "#ec4899",
  "#f97316",
]);

// The colour offered for the next tag after one was added.
export function nextTagColor(): string {
  return TAG_PALETTE[Math.floor(Math.random() * TAG_PALETTE.length)];
}
