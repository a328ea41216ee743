// The page interface object, window.__SW__, as interface.js and updater.js
// place it on every page the shell serves. The page side of the bridge
// (web/store/bridge.ts) takes its types from here.

export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

// What the updater's download reports to downloadAndInstall's handler.
export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface AppUpdate {
  version: string;
  body: string;
  currentVersion: string;
  date: string | null;
  rawJson: unknown;
  // Ends when the update waits beside the program; when the shell restarts into
  // it, the page goes with the process instead and hears nothing.
  downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void>;
}

export interface UpdaterPageInterface {
  // null when the manifest offers no newer version.
  check(): Promise<AppUpdate | null>;
  // Set when the new version an update started did not come up, and this one was started again.
  readonly lastUpdateFailure?: string | null;
}

// Raw bytes travel as a bytes payload, which application commands refuse.
export type InvokeArgs = Record<string, unknown> | ArrayBuffer | ArrayBufferView | null | undefined;

// Why the shell did not keep a write: the disk is full, the data folder or file
// cannot be written, another program holds the file past a short wait, the disk
// failed, the text is longer than a key may hold, or the stored texts never
// reached the page.
export type StorageRefusalCode = "full" | "read-only" | "locked" | "io" | "too-large" | "unavailable";

export type StorageWrite = {
  id: number;
  key: string;
  text: string | null;
  keep?: [number, number];
  baseId?: number;
  baseSeq?: number;
};

export interface StorageRefusal {
  code: StorageRefusalCode;
  // The system's own words, for the log and the notice's parentheses.
  message: string;
}

// The page's storage as the shell keeps it. On the shell's pages
// window.localStorage reads and writes through it; another window's writes
// reach the page as "storage" events on window (storageArea null).
export interface PageStorage {
  // "ready": the stored texts are in the page. "failed": the shell could not
  // give them (failure says why); reads find nothing and writes are refused.
  readonly state: "ready" | "failed";
  readonly failure: string;
  // The longest text one key may hold, in UTF-16 code units.
  readonly maxChars: number;
  // Sets the key (null removes it) in the page at once. Resolves once the shell
  // has committed it to disk; rejects with a StorageRefusal once the page's copy
  // of the key is back to what the disk holds.
  write(key: string, text: string | null): Promise<void>;
  // Resolves once every write made so far has been answered.
  settled(): Promise<void>;
}

export interface PageInterface {
  // Resolves with the answer's JSON value; rejects with the shell's plain message text.
  core: { invoke(cmd: string, args?: InvokeArgs): Promise<unknown> };
  event: {
    listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => void>;
    emit(event: string, payload?: unknown): Promise<void>;
  };
  // Resolves once the program is ending; rejects with the shell's text when it cannot end.
  process: { exit(code?: number): Promise<void> };
  updater?: UpdaterPageInterface;
  storage?: PageStorage;
}

// The script message handler the shell registers; its promise resolves with the
// answer's JSON text and rejects with an Error whose message is the shell's text.
// The bridge's messages are JSON text; the storage's writes are {id, key, text},
// a long text's changed middle with the UTF-16 units kept at each end and the
// write it was made against, and its notes to the shell JSON text.
export interface ShellMessageHandler {
  postMessage(message: string | StorageWrite): Promise<unknown>;
}

// The messages a page posts; an invocation carries its arguments or raw bytes.
export type BridgeMessage =
  | { kind: "invoke"; cmd: string; args?: unknown; bytes?: number[] }
  | { kind: "exit"; code: number }
  | { kind: "drag"; x: number; y: number };

// The page interface's own use of the event dispatch: the shell calls it with
// each event it sends to the page.
export interface PageInterfaceInternals extends PageInterface {
  __dispatch(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __SW__?: PageInterface;
    // ipc carries the bridge's messages; storage the page's writes to the shell's records.
    webkit?: { messageHandlers?: { ipc?: ShellMessageHandler; storage?: ShellMessageHandler } };
  }
}
