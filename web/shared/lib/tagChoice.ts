import type { Tag, TagCategory } from "../../store/types";

export function sortedCategories(categories: readonly TagCategory[]): TagCategory[] {
  return [...categories].sort((a, b) => a.order - b.order);
}

// Unticking keeps the order of the rest; a newly ticked id goes to the end.
export function toggleStaged(staged: readonly string[], id: string): string[] {
  return staged.includes(id) ? staged.filter((s) => s !== id) : [...staged, id];
}

export function tagsOfCategory(tags: readonly Tag[], categoryId: string): Tag[] {
  return tags.filter((t) => t.categoryId === categoryId).sort((a, b) => a.createdAt - b.createdAt);
}

// The footer lists what is staged in the store's tag order, not in the order of ticking.
export function stagedTags(tags: readonly Tag[], staged: readonly string[]): Tag[] {
  const set = new Set(staged);
  return tags.filter((t) => set.has(t.id));
}

export const POPOVER_WIDTH = 440;
const EDGE = 8;

// Where a popover's left edge goes, relative to its trigger, so that it stays
// inside the window; in a narrow window it also gets narrower.
export function popoverPlacement(
  triggerLeft: number,
  viewportWidth: number,
  preferredWidth = POPOVER_WIDTH,
): { left: number; width: number } {
  const width = Math.max(0, Math.min(preferredWidth, viewportWidth - 2 * EDGE));
  const maxLeft = viewportWidth - EDGE - width;
  const left = Math.min(triggerLeft, maxLeft);
  return { left: Math.max(EDGE, left) - triggerLeft, width };
}
