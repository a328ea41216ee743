// The framework's updater as the page drives it. Loaded on demand (its own chunk),
// when one of the update buttons is first used.
import type { AppUpdate, UpdaterPageInterface } from "../../store/bridge";

function isUpdater(v: unknown): v is UpdaterPageInterface {
  return v !== null && typeof v === "object" && typeof (v as UpdaterPageInterface).check === "function";
}

function isUpdate(v: unknown): v is AppUpdate {
  return v !== null && typeof v === "object" && typeof (v as AppUpdate).downloadAndInstall === "function";
}

// null when the manifest offers no newer version.
export async function checkUpdate(): Promise<AppUpdate | null> {
  const updater: unknown = window.__SW__?.updater;
  if (!isUpdater(updater)) throw "The updater is not available";
  const found: unknown = await updater.check();
  if (found === null || found === undefined) return null;
  if (!isUpdate(found)) throw "The updater gave an unreadable update";
  return found;
}
