// Local storage that never throws. A blocked, full or missing storage reads as
// absent and refuses writes; each caller decides what a refusal means to it.

function storage(): Storage | null {
  try {
    return typeof globalThis.localStorage === "object" ? globalThis.localStorage : null;
  } catch {
    return null;
  }
}

export function readItem(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

// Why a write was refused: the origin's quota is used up, there is no storage
// to write to (blocked, or the call failed for another reason), or the shell
// said that nothing written now would reach the disk.
export type WriteRefusal = "quota" | "unavailable" | "disk";

export type Written = { ok: true } | { ok: false; reason: WriteRefusal };

function isQuotaError(e: unknown): boolean {
  const name = typeof e === "object" && e !== null ? (e as { name?: unknown }).name : undefined;
  return name === "QuotaExceededError" || name === "NS_ERROR_DOM_QUOTA_REACHED";
}

// WebKit takes a write into memory even when its disk cannot take it, and
// loses it at exit. While the shell says so, writes are refused here instead,
// so that nothing is shown as saved that will not be kept.
let diskRefuses = false;

export function setDiskRefuses(refuses: boolean): void {
  diskRefuses = refuses;
}

// When each key was last written, for the writes that WebKit may have taken
// into memory only: those made before the shell saw that the disk refuses them.
const lastWrites = new Map<string, number>();

export function keysWrittenSince(time: number): string[] {
  return [...lastWrites].filter(([, at]) => at >= time).map(([key]) => key);
}

// What was stored before a refused write stays.
export function storeItem(key: string, text: string): Written {
  if (diskRefuses) return { ok: false, reason: "disk" };
  try {
    const s = storage();
    if (!s) return { ok: false, reason: "unavailable" };
    s.setItem(key, text);
    lastWrites.set(key, Date.now());
    return { ok: true };
  } catch (e) {
    return { ok: false, reason: isQuotaError(e) ? "quota" : "unavailable" };
  }
}

// False when the text was not stored; what was stored before then stays.
export function writeItem(key: string, text: string): boolean {
  return storeItem(key, text).ok;
}

// Every key stored now; none when storage cannot be read.
export function storedKeys(): string[] {
  try {
    const s = storage();
    if (!s) return [];
    const keys: string[] = [];
    for (let i = 0; i < s.length; i++) {
      const k = s.key(i);
      if (k !== null) keys.push(k);
    }
    return keys;
  } catch {
    return [];
  }
}

// WebKit drops a write of the text a key already holds, so a list it took into
// memory but could not put on disk is written once more with a blank toggled at
// its end, which JSON ignores. Texts that are no JSON list or object are left.
export function writeAgain(key: string): boolean {
  const text = readItem(key);
  if (text === null) return false;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null) return false;
  } catch {
    return false;
  }
  return storeItem(key, text.endsWith(" ") ? text.slice(0, -1) : text + " ").ok;
}

export function removeItem(key: string): boolean {
  if (diskRefuses) return false;
  try {
    const s = storage();
    if (!s) return false;
    s.removeItem(key);
    return true;
  } catch {
    return false;
  }
}
