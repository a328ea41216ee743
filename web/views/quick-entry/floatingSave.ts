// The floating panel's save: join the list the main window has stored since
// this page started, then add the entry.
import { readStoredEntries } from "../../store/persistence";
import type { Entry } from "../../store/types";
import type { AddEntryArgs } from "./quickEntryForm";

export interface FloatingStore {
  getState(): { entries: Entry[]; addEntry: (...args: AddEntryArgs) => boolean };
  setState(partial: { entries: Entry[] }): void;
}

// Returns false when the new entry did not land in storage (the store then
// holds what was stored before it); the caller keeps the form.
export function saveFloatingEntry(
  args: AddEntryArgs,
  store: FloatingStore,
  send: (cmd: "submit_from_floating") => void,
): boolean {
  const stored = readStoredEntries();
  if (stored) store.setState({ entries: stored });

  if (!store.getState().addEntry(...args)) return false;
  send("submit_from_floating");
  return true;
}
