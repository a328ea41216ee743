// Values checked where they reach a style attribute or the report text: a tag's
// colour is any text the user or a synced device gave it.
import type { Tag } from "../../store/types";

export const DEFAULT_TAG_COLOR = "#6c8cff";
// What the entry views and the tag picker show for a tag without a usable colour.
export const NEUTRAL_TAG_COLOR = "#94a3b8";

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

export function safeColor(value: unknown, fallback = DEFAULT_TAG_COLOR): string {
  return typeof value === "string" && HEX_COLOR.test(value) ? value : fallback;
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
