import { writeItem } from "../../store/storage";
import {
  DEFAULT_BINDINGS,
  KEYBINDINGS_KEY,
  PLUS_KEY_NAME,
  readStoredBindings,
  type ShortcutAction,
} from "../../shared/lib/shortcuts";

export const SHORTCUT_ACTIONS: readonly { id: ShortcutAction; label: string; fallback: string }[] = [
  { id: "quickEntry", label: "快速录入", fallback: DEFAULT_BINDINGS.quickEntry },
  { id: "search", label: "全局搜索", fallback: DEFAULT_BINDINGS.search },
];

export const KEY_SYMBOLS: Readonly<Record<string, string>> = {
  arrowup: "↑",
  arrowdown: "↓",
  arrowleft: "←",
  arrowright: "→",
  "/": "/",
  "+": PLUS_KEY_NAME,
};

export type KeyBindings = Record<string, unknown>;

export interface ComboKey {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta"]);

function keyPart(key: string): string {
  const symbol = KEY_SYMBOLS[key.toLowerCase()];
  if (symbol !== undefined) return symbol;
  // One character: what the layout produced ("k" -> "K", Shift+"/" -> "?").
  if ([...key].length === 1) return key.toUpperCase();
  return key;
}

// The Meta (Windows) key is written as Ctrl. A lone modifier gives its own name.
export function comboFromEvent(e: ComboKey): string {
  const names: string[] = [];
  if (e.ctrlKey || e.metaKey) names.push("Ctrl");
  if (e.altKey) names.push("Alt");
  if (e.shiftKey) names.push("Shift");
  if (MODIFIER_KEYS.has(e.key)) return names.at(-1) ?? "";
  names.push(keyPart(e.key));
  return names.join(" + ");
}

// False when storage refused the write; the stored bindings are then as they were.
export function saveKeybindings(bindings: KeyBindings): boolean {
  return writeItem(KEYBINDINGS_KEY, JSON.stringify(bindings));
}

export type RecordOutcome = { kind: "cancel" } | { kind: "ignore" } | { kind: "store"; combo: string };

// What one key press does while an action records.
export function recordingOutcome(e: ComboKey & { isComposing?: boolean }): RecordOutcome {
  if (e.key === "Escape") return { kind: "cancel" };
  // An input method's keys belong to text being composed, not to a combination.
  if (e.isComposing || e.key === "Process") return { kind: "ignore" };
  const combo = comboFromEvent(e);
  if (combo === "" || combo === "Ctrl" || combo === "Alt" || combo === "Shift") return { kind: "ignore" };
  return { kind: "store", combo };
}

// Stores the combination for the action, keeping every other member; false when the write failed.
export function storeCombination(action: ShortcutAction, combo: string): boolean {
  const bindings = readStoredBindings();
  bindings[action] = combo;
  return saveKeybindings(bindings);
}
