// The floating panel's save: take the list the main window has stored since
// this page started, then add the entry, so that neither window's whole-list
// write drops what the other saved.
import type { AppActions } from "../../store/appStore";
import type { AddEntryArgs } from "./quickEntryForm";

export type FloatingStore = Pick<AppActions, "addEntry" | "reloadEntries">;

// Resolves false when the new entry was not kept (the store then holds what
// was stored before it); the caller keeps the form.
export async function saveFloatingEntry(
  args: AddEntryArgs,
  store: FloatingStore,
  send: (cmd: "submit_from_floating") => void,
): Promise<boolean> {
  store.reloadEntries(true);
  if (!(await store.addEntry(...args))) return false;
  send("submit_from_floating");
  return true;
}
