import { readItem, writeItem } from "../../store/storage";

export interface Theme {
  id: string;
  label: string;
  cls: string;
}

export const THEMES: readonly Theme[] = [
  { id: "amber", label: "琥珀时光", cls: "amber" },
  { id: "dawn", label: "晨曦微光", cls: "dawn" },
  { id: "stellar", label: "星河暗涌", cls: "stellar" },
  { id: "stone", label: "素石之境", cls: "stone" },
  { id: "sakura", label: "樱吹雪", cls: "sakura" },
];

export const DEFAULT_THEME = "amber";
export const THEME_KEY = "sw-theme";

// The stored theme id when it names a known theme, else the default.
export function getTheme(): string {
  const stored = readItem(THEME_KEY);
  return THEMES.some((t) => t.id === stored) ? (stored as string) : DEFAULT_THEME;
}

export function applyTheme(id: string): void {
  document.documentElement.setAttribute("data-theme", id);
  // A full or blocked storage only loses the choice for the next start. The
  // theme already stored is not written again: each window applies the theme
  // at every change the other makes, and a write would reach it as one more.
  if (readItem(THEME_KEY) !== id) writeItem(THEME_KEY, id);
  window.dispatchEvent(new CustomEvent<string>("themechange", { detail: id }));
}
