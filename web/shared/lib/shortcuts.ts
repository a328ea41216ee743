import { readItem } from "../../store/storage";

export type ShortcutAction = "quickEntry" | "search";

export const DEFAULT_BINDINGS: Record<ShortcutAction, string> = {
  quickEntry: "Ctrl+Shift+N",
  search: "Ctrl+/",
};

export const KEYBINDINGS_KEY = "sw-keybindings";

// The stored object as it is; an empty one when nothing usable is stored.
export function readStoredBindings(): Record<string, unknown> {
  const text = readItem(KEYBINDINGS_KEY);
  let stored: unknown = null;
  try {
    stored = text === null ? null : JSON.parse(text);
  } catch {
    stored = null;
  }
  return stored !== null && typeof stored === "object" && !Array.isArray(stored)
    ? (stored as Record<string, unknown>)
    : {};
}

// An absent, empty or non-text member stands for the default.
export function bindingOf(stored: Record<string, unknown>, action: ShortcutAction): string {
  const v = stored[action];
  return typeof v === "string" && v !== "" ? v : DEFAULT_BINDINGS[action];
}

// Read afresh on every key press so an edit in the shortcut editor counts at once.
export function readBindings(): Record<ShortcutAction, string> {
  const stored = readStoredBindings();
  return { quickEntry: bindingOf(stored, "quickEntry"), search: bindingOf(stored, "search") };
}

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

// The "+" key is stored under a name: as itself it would read as a separator.
export const PLUS_KEY_NAME = "Plus";

// Names the shortcut editor writes for keys, against the key names of key events.
const KEY_NAMES: Record<string, string> = {
  "↑": "arrowup",
  "↓": "arrowdown",
  "←": "arrowleft",
  "→": "arrowright",
  [PLUS_KEY_NAME.toLowerCase()]: "+",
};

export interface Combination {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  // The key event's key name, lower-cased (" " for the space bar); empty when the text names no key.
  key: string;
  // The key part as written.
  written: string;
}

const MODIFIER_NAMES = ["ctrl", "alt", "shift"];

// Both spellings name the same combination: "Ctrl+Shift+N" and "Ctrl + Shift + N".
export function parseCombination(text: string): Combination {
  let parts = text.split("+");
  // Older versions wrote the "+" key as itself ("Ctrl + +", "Ctrl++"): the text then ends in two separators.
  const oldPlus = parts.length >= 2 && parts.at(-1) === "" && parts.at(-2)!.trim() === "";
  if (oldPlus) parts = parts.slice(0, -2);
  const names = parts.map((p) => p.trim().toLowerCase());
  const combo: Combination = {
    ctrl: names.includes("ctrl"),
    alt: names.includes("alt"),
    shift: names.includes("shift"),
    key: "",
    written: "",
  };
  if (oldPlus) return { ...combo, key: "+", written: "+" };
  const at = names.findIndex((p) => !MODIFIER_NAMES.includes(p));
  if (at < 0) return combo;
  const written = parts[at].trim();
  // The space bar is written as a blank key part; an empty part names no key.
  if (written === "") return parts[at] === "" ? combo : { ...combo, key: " ", written: " " };
  return { ...combo, key: KEY_NAMES[names[at]] ?? names[at], written };
}

export function matchesShortcut(combo: string, e: KeyLike): boolean {
  const c = parseCombination(combo);
  if (c.key === "") return false;
  if (e.ctrlKey !== c.ctrl || e.altKey !== c.alt || e.shiftKey !== c.shift) return false;
  const name = (e.key ?? "").toLowerCase();
  const code = (e.code ?? "").toLowerCase();
  return (
    name === c.key ||
    code === "key" + c.key ||
    code === c.key ||
    (code.startsWith("digit") && code.slice(5) === c.key) ||
    (c.key === " " && code === "space")
  );
}

// Keys that belong to an input method's composition are text being typed, not commands.
export function isComposing(e: KeyboardEvent): boolean {
  return e.isComposing || e.key === "Process" || e.keyCode === 229;
}

// The combination as the header's hint shows it: parts joined by "+" without blanks.
export function formatShortcut(combo: string): string {
  const c = parseCombination(combo);
  const key = c.key === " " ? "Space" : c.key === "+" ? PLUS_KEY_NAME : c.written;
  return [
    c.ctrl && "Ctrl",
    c.alt && "Alt",
    c.shift && "Shift",
    key && (key.length === 1 ? key.toUpperCase() : key.charAt(0).toUpperCase() + key.slice(1)),
  ]
    .filter((p) => typeof p === "string" && p !== "")
    .join("+");
}
