// The framework's updater as the page drives it. Loaded on demand (its own chunk),
// when one of the update buttons is first used.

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
  downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void>;
}

interface Updater {
  check(): Promise<unknown>;
}

function isUpdater(v: unknown): v is Updater {
  return v !== null && typeof v === "object" && typeof (v as Updater).check === "function";
}

function isUpdate(v: unknown): v is AppUpdate {
  return v !== null && typeof v === "object" && typeof (v as AppUpdate).downloadAndInstall === "function";
}

// null when the manifest offers no newer version.
export async function checkUpdate(): Promise<AppUpdate | null> {
  const updater: unknown = window.__SW__?.updater;
  if (!isUpdater(updater)) throw "The updater is not available";
  const found = await updater.check();
  if (found === null || found === undefined) return null;
  if (!isUpdate(found)) throw "The updater gave an unreadable update";
  return found;
}
