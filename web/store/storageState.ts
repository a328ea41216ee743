// What the page knows about its storage: how full it is, and what the shell
// says about the disk below it (a damaged database kept aside at start, a data
// folder that cannot be written, a disk without room).
import { create } from "zustand";
import { useAppStore } from "./appStore";
import { inDesktopShell, invoke, listen } from "./bridge";
import { keysWrittenSince, setDiskRefuses, shellStorage, writeAgain } from "./storage";
import { measureStorage, type StorageUsage } from "./storageUsage";

export interface ShellStorage {
  writable: boolean;
  // Why saves cannot reach the disk; empty while they can.
  message: string;
}

// The records' database as the shell measures it: its size, the room left on
// its disk, where it is, and the room below which the user is warned.
export interface DiskUsage {
  recordsBytes: number;
  freeBytes: number;
  recordsPath: string;
  warnBelowBytes: number;
}

// From here on the main layout warns.
export const lowOnDisk = (d: DiskUsage | null): boolean => d !== null && d.freeBytes < d.warnBelowBytes;

export interface StorageState {
  usage: StorageUsage;
  // Null until the shell has measured it, and in a plain browser.
  disk: DiskUsage | null;
  // False until the shell's answer at start is in (or cannot come).
  checked: boolean;
  shell: ShellStorage;
  // What the shell found at start, for the user to read once.
  notices: string[];
  // The start had to go without the stored records, or cannot save: the user
  // is told before anything else.
  startProblem: boolean;
  // The disk takes saves again after it had refused them.
  recovered: boolean;
}

const SOUND: ShellStorage = { writable: true, message: "" };

const initialState = (): StorageState => ({
  usage: measureStorage(),
  disk: null,
  checked: !inDesktopShell,
  shell: SOUND,
  notices: [],
  startProblem: false,
  recovered: false,
});

export const useStorageState = create<StorageState>()(initialState);

// Measures once after the current task, however many writes it made.
let measuring = false;
export function refreshUsage(): void {
  if (measuring) return;
  measuring = true;
  queueMicrotask(() => {
    measuring = false;
    useStorageState.setState({ usage: measureStorage() });
  });
}

useAppStore.subscribe((s, before) => {
  if (s.entries !== before.entries || s.tags !== before.tags || s.tagCategories !== before.tagCategories)
    refreshUsage();
});

const count = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : null);

// Shells that do not measure the disk leave these out.
function diskUsage(value: unknown): DiskUsage | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  const recordsBytes = count(v.records_bytes);
  const freeBytes = count(v.free_bytes);
  if (recordsBytes === null || freeBytes === null) return null;
  return {
    recordsBytes,
    freeBytes,
    recordsPath: typeof v.records_path === "string" ? v.records_path : "",
    warnBelowBytes: count(v.warn_below_bytes) ?? 0,
  };
}

function shellState(value: unknown): ShellStorage | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as { writable?: unknown; message?: unknown };
  if (typeof v.writable !== "boolean") return null;
  return { writable: v.writable, message: typeof v.message === "string" ? v.message : "" };
}

// The shell looks at the disk every few seconds, so writes of the moments
// before it saw the disk refusing them may be in WebKit's memory only.
export const UNSEEN_REFUSAL_MS = 15_000;
let maybeLost: string[] = [];

function refuse(since: number): void {
  setDiskRefuses(true);
  maybeLost = [...new Set([...maybeLost, ...keysWrittenSince(since)])];
}

// Room again: what may not have reached the disk is written once more.
function accept(): void {
  setDiskRefuses(false);
  for (const key of maybeLost) writeAgain(key);
  maybeLost = [];
}

// The shell's own storage answers each write, so only WebKit's needs the
// refusals and the second writes.
function applyShellState(next: ShellStorage): void {
  const was = useStorageState.getState().shell;
  if (!shellStorage()) {
    if (!next.writable) refuse(Date.now() - UNSEEN_REFUSAL_MS);
    else if (!was.writable) accept();
  }
  useStorageState.setState({
    shell: next,
    recovered: next.writable && (!was.writable || useStorageState.getState().recovered),
  });
}

export function applyStorageStatus(answer: unknown): void {
  const state = shellState(answer) ?? SOUND;
  const raw = typeof answer === "object" && answer !== null ? (answer as { notices?: unknown }).notices : undefined;
  const notices = Array.isArray(raw) ? raw.filter((n): n is string => typeof n === "string" && n !== "") : [];
  const startProblem = !state.writable || notices.length > 0;
  // Whatever this page wrote before the answer came may be in memory only.
  if (!state.writable && !shellStorage()) refuse(0);
  else setDiskRefuses(false);
  // A start without the stored records (the database was damaged and kept
  // aside, or the folder cannot be written).
  if (startProblem) useAppStore.getState().dropSampleEntries();
  useStorageState.setState({
    checked: true,
    shell: state,
    disk: diskUsage(answer),
    notices,
    startProblem,
    recovered: false,
  });
}

export function applyStorageEvent(payload: unknown): void {
  const next = shellState(payload);
  if (next) applyShellState(next);
  const disk = diskUsage(payload);
  if (disk) useStorageState.setState({ disk });
}

export const dismissRecovered = (): void => useStorageState.setState({ recovered: false });

// The records' size and the room on the disk as they are now (the settings'
// data card asks each time it is shown). Outside the shell there is nothing to ask.
export function refreshDisk(): void {
  if (!inDesktopShell) return;
  invoke("storage_status").then(
    (answer) => {
      const disk = diskUsage(answer);
      if (disk) useStorageState.setState({ disk });
    },
    () => {},
  );
}

// Asks the shell once, then follows its storage-state event. Outside the
// shell there is nothing to ask. A window that shows no usage (the floating
// panel) does not measure it at each of the other window's saves: measuring
// reads every text, and the other window's long list would be put together
// afresh each time in the web process both pages share.
export function watchShellStorage(followUsage = true): () => void {
  const onStorage = () => refreshUsage();
  if (followUsage) window.addEventListener("storage", onStorage);
  let gone = false;
  let stop: (() => void) | undefined;
  if (inDesktopShell) {
    void listen("storage-state", (e) => applyStorageEvent(e.payload)).then((off) => (gone ? off() : (stop = off)));
    invoke("storage_status").then(applyStorageStatus, () => useStorageState.setState({ checked: true }));
  }
  return () => {
    gone = true;
    stop?.();
    window.removeEventListener("storage", onStorage);
  };
}

export function resetStorageStateForTests(): void {
  setDiskRefuses(false);
  maybeLost = [];
  useStorageState.setState(initialState());
}
