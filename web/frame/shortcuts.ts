export type ShortcutAction = "quickEntry" | "search";

export const DEFAULT_BINDINGS: Record<ShortcutAction, string> = {
  quickEntry: "Ctrl+Shift+N",
  search: "Ctrl+/",
};

export const KEYBINDINGS_KEY = "sw-keybindings";

// Read afresh on every key press so an edit in the shortcut editor counts at once.
export function readBindings(): Record<ShortcutAction, string> {
  let stored: unknown = null;
  try {
    const text = localStorage.getItem(KEYBINDINGS_KEY);
    stored = text === null ? null : JSON.parse(text);
  } catch {
    stored = null;
  }
  const obj = stored !== null && typeof stored === "object" && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  const pick = (action: ShortcutAction): string => {
    const v = obj[action];
    return typeof v === "string" && v !== "" ? v : DEFAULT_BINDINGS[action];
  };
  return { quickEntry: pick("quickEntry"), search: pick("search") };
}

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

// The shortcut editor writes arrow keys as symbols.
const ARROWS: Record<string, string> = { "↑": "arrowup", "↓": "arrowdown", "←": "arrowleft", "→": "arrowright" };

export function matchesShortcut(combo: string, e: KeyLike): boolean {
  const raw = combo.toLowerCase().split("+");
  const parts = raw.map((p) => p.trim());
  const wantCtrl = parts.includes("ctrl");
  const wantAlt = parts.includes("alt");
  const wantShift = parts.includes("shift");
  const at = parts.findIndex((p) => p !== "ctrl" && p !== "alt" && p !== "shift");
  let keyPart = at < 0 ? "" : parts[at];
  // The space bar is written as a blank key part; an empty part (from a "+" key) stays unmatched.
  if (at >= 0 && keyPart === "" && raw[at] !== "") keyPart = " ";
  keyPart = ARROWS[keyPart] ?? keyPart;
  if (e.ctrlKey !== wantCtrl || e.altKey !== wantAlt || e.shiftKey !== wantShift) return false;
  const name = (e.key ?? "").toLowerCase();
  const code = (e.code ?? "").toLowerCase();
  if (keyPart === "") return false;
  return (
    name === keyPart ||
    code === "key" + keyPart ||
    code === keyPart ||
    (code.startsWith("digit") && code.slice(5) === keyPart) ||
    (keyPart === " " && code === "space")
  );
}

// Keys that belong to an input method's composition are text being typed, not commands.
export function isComposing(e: KeyboardEvent): boolean {
  return e.isComposing || e.key === "Process" || e.keyCode === 229;
}

// The combination as the header's hint shows it: parts joined by "+" without blanks.
export function formatShortcut(combo: string): string {
  return combo
    .split("+")
    .map((p) => (p !== "" && p.trim() === "" ? "Space" : p.trim()))
    .filter((p) => p !== "")
    .map((p) => (p.length === 1 ? p.toUpperCase() : p.charAt(0).toUpperCase() + p.slice(1)))
    .join("+");
}
