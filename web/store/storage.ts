// Local storage that never throws. A blocked, full or missing storage reads as
// absent and refuses writes; each caller decides what a refusal means to it.
import type { PageStorage, StorageRefusal, StorageRefusalCode } from "../../src/framework/page/types";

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
// to write to (blocked, or the call failed for another reason), the shell
// said that nothing written now would reach the disk, or the shell's own
// storage refused the commit for the reason it names.
export type WriteRefusal = "quota" | "disk" | StorageRefusalCode;

// `detail` is the system's own words when the shell gave them.
export type Written = { ok: true } | { ok: false; reason: WriteRefusal; detail?: string };

// The shell's storage behind window.localStorage; absent in a plain browser.
export function shellStorage(): PageStorage | undefined {
  return typeof window === "object" ? window.__SW__?.storage : undefined;
}

const CODES: readonly string[] = ["full", "read-only", "locked", "io", "too-large", "unavailable"];

function refusalOf(e: unknown): Written {
  const r = typeof e === "object" && e !== null ? (e as Partial<StorageRefusal>) : {};
  const reason = typeof r.code === "string" && CODES.includes(r.code) ? r.code : "io";
  const detail = typeof r.message === "string" ? r.message : e instanceof Error ? e.message : "";
  return detail ? { ok: false, reason, detail } : { ok: false, reason };
}

// Writes the key (null removes it) and answers once the text is kept: on disk
// when the shell holds the storage, at once in a plain browser. After a
// refusal the key holds what it held before.
export function commitItem(key: string, text: string | null): Promise<Written> {
  const shell = shellStorage();
  if (!shell) {
    if (text !== null) return Promise.resolve(storeItem(key, text));
    return Promise.resolve(removeItem(key) ? { ok: true } : { ok: false, reason: "unavailable" });
  }
  try {
    return shell.write(key, text).then(() => ({ ok: true }) as const, refusalOf);
  } catch (e) {
    return Promise.resolve(refusalOf(e));
  }
}

function isQuotaError(e: unknown): boolean {
  const name = typeof e === "object" && e !== null ? (e as { name?: unknown }).name : undefined;
  return name === "QuotaExceededError" || name === "NS_ERROR_DOM_QUOTA_REACHED";
}

// WebKit's own storage takes a write into memory even when its disk cannot
// take it, and loses it at exit. While the shell says so, writes are refused
// here instead, so that nothing is shown as saved that will not be kept. The
// shell's storage answers each write itself, so this holds only without it.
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

// A write whose caller does not wait for the disk (the migration, the sync
// client's notes, settings) may still be refused by the shell later; whoever
// shows refusals hears of it here.
let lateRefusal: ((key: string, refused: Written) => void) | null = null;

export function onLateRefusal(listener: ((key: string, refused: Written) => void) | null): void {
  lateRefusal = listener;
}

function writeLate(shell: PageStorage, key: string, text: string | null): Written {
  try {
    shell.write(key, text).catch((e: unknown) => {
      const refused = refusalOf(e);
      console.warn(`${key} was not stored`, refused);
      lateRefusal?.(key, refused);
    });
    return { ok: true };
  } catch (e) {
    return refusalOf(e);
  }
}

// What was stored before a refused write stays. With the shell's storage the
// page's copy takes the text at once, and a refusal by the disk comes later.
export function storeItem(key: string, text: string): Written {
  const shell = shellStorage();
  if (shell) return writeLate(shell, key, text);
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
  const shell = shellStorage();
  if (shell) return writeLate(shell, key, null).ok;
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
