// Where a tag is listed: under its category, or, when that category is gone
// (deleted on another device, or not here yet), under the category that comes
// first in display order, so that every tag stays reachable.
import type { Tag, TagCategory } from "./types";

// The tags with the category they are listed under; the same array when every
// tag's category is there.
export function placeTags(tags: readonly Tag[], categories: readonly TagCategory[]): Tag[] {
  if (categories.length === 0) return tags as Tag[];
  const known = new Set(categories.map((c) => c.id));
  if (tags.every((t) => known.has(t.categoryId))) return tags as Tag[];
  let first = categories[0];
  for (const c of categories) if (c.order < first.order) first = c;
  return tags.map((t) => (known.has(t.categoryId) ? t : { ...t, categoryId: first.id }));
}
