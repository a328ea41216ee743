// Record fields that reach a style attribute or the report text. Synced records
// can carry anything, so each value is checked before it is written.
import type { Tag } from "../../store/types";

export const DEFAULT_TAG_COLOR = "#6c8cff";
// What the entry views and the tag picker show for a tag without a usable colour.
export const NEUTRAL_TAG_COLOR = "#94a3b8";

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;
const DATE_TEXT = /^\d{4}-\d{2}-\d{2}$/;

export function safeColor(value: unknown, fallback = DEFAULT_TAG_COLOR): string {
  return typeof value === "string" && HEX_COLOR.test(value) ? value : fallback;
}

// A date text or nothing.
export function safeDate(value: unknown): string | undefined {
  return typeof value === "string" && DATE_TEXT.test(value) ? value : undefined;
}

// A whole percentage in 0..100; anything that is not a finite number counts as 0.
export function safeProgress(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  if (!Number.isFinite(n)) return 0;
  return Math.min(100, Math.max(0, Math.round(n)));
}

// Text as it is, nothing as empty, anything else as its string form: a bad
// value shows as what it is and never stops the page.
export function safeText(value: unknown): string {
  // eslint-disable-next-line @typescript-eslint/no-base-to-string -- an object shows as "[object Object]" on purpose
  return typeof value === "string" ? value : value == null ? "" : String(value);
}

const isTag = (t: unknown): t is Tag => t !== null && typeof t === "object" && typeof (t as Tag).id === "string";

export function validTags(tags: readonly Tag[]): Tag[] {
  // Synced lists can hold anything, whatever their type says.
  const list: unknown = tags;
  return Array.isArray(list) ? list.filter(isTag) : [];
}
