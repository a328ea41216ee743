// Pure helpers shared by the quick-entry dialog and the floating panel.
import { progressLevel } from "../../shared/lib/progress";
import type { ProgressLevelKey } from "../../shared/lib/progress";
import type { EntryCategory, EntryPriority } from "../../store/types";

const pad2 = (n: number) => String(n).padStart(2, "0");

// The dialog's starting text, stamped with the local time of opening.
export function contentTemplate(now: Date): string {
  const stamp =
    `${now.getFullYear()}年${now.getMonth() + 1}月${now.getDate()}日 ` +
    `${pad2(now.getHours())}:${pad2(now.getMinutes())}`;
  return [`录入时间: ${stamp}`, "事件: ", "负责人："].join("\n");
}

export interface QuickEntryFields {
  content: string;
  heading: string;
  tags: string[];
  category: EntryCategory;
  priority: EntryPriority;
  progress: number;
  dueDate: string;
}

// The eight arguments of addEntry, in its order. No date: the store dates the
// entry today. Progress always travels, so 0 stays 0 in every category.
export type AddEntryArgs = [
  content: string,
  tags: string[],
  category: EntryCategory,
  date: undefined,
  heading: string | undefined,
  priority: EntryPriority,
  dueDate: string | undefined,
  progress: number,
];

export function addEntryArgs(f: QuickEntryFields): AddEntryArgs {
  const heading = f.heading.trim();
  return [
    f.content.trim(),
    [...f.tags],
    f.category,
    undefined,
    heading === "" ? undefined : heading,
    f.priority,
    f.dueDate === "" ? undefined : f.dueDate,
    f.progress,
  ];
}

export const canSave = (content: string): boolean => content.trim() !== "";

// The reports' status scale in the theme's colours, muted where a report would say 滞后.
const STATUS_VARS: Record<ProgressLevelKey, string> = {
  ok: "var(--success)",
  warn: "var(--warning)",
  block: "var(--text-muted)",
};

export const statusColor = (progress: number): string => STATUS_VARS[progressLevel(progress).cls];

// The floating panel resets progress whenever the category changes.
export const progressForCategory = (c: EntryCategory): number => (c === "progress" ? 100 : 0);

// A press and release within 5 px on both axes is a click; anything more is a drag.
export function isClick(start: { x: number; y: number }, end: { x: number; y: number }): boolean {
  return Math.abs(end.x - start.x) < 5 && Math.abs(end.y - start.y) < 5;
}

export const DIALOG_MIN_WIDTH = 500;
export const DIALOG_MIN_HEIGHT = 400;

export function resizedSize(
  start: { width: number; height: number },
  dx: number,
  dy: number,
): { width: number; height: number } {
  return {
    width: Math.max(DIALOG_MIN_WIDTH, start.width + dx),
    height: Math.max(DIALOG_MIN_HEIGHT, start.height + dy),
  };
}

// Where a resize starts: the rendered size, else the stored size, else 750 by 400.
export function resizeStart(
  rendered: { width: number; height: number } | null,
  stored: { width: number; height: number },
): { width: number; height: number } {
  if (rendered && rendered.width > 0 && rendered.height > 0) return rendered;
  return { width: stored.width || 750, height: stored.height || 400 };
}

// The content field's keys, shared with the timeline's forms.
export { contentKeys } from "../../shared/lib/formKeys";
