// The floating panel's save: join the list the main window has stored since
// this page started, add the entry, and make sure it really reached storage.
import { readStoredEntries } from "../../store/persistence";
import type { Entry } from "../../store/types";
import type { AddEntryArgs } from "./quickEntryForm";

export interface FloatingStore {
  getState(): { entries: Entry[]; addEntry: (...args: AddEntryArgs) => void };
  setState(partial: { entries: Entry[] }): void;
}

// Returns false when the new entry did not land in storage; the store is then
// put back as it was, so a retry does not add it twice, and the caller keeps the form.
export function saveFloatingEntry(
  args: AddEntryArgs,
  store: FloatingStore,
  send: (cmd: "submit_from_floating") => void,
): boolean {
  const stored = readStoredEntries();
  if (stored) store.setState({ entries: stored });

  const before = store.getState().entries;
  store.getState().addEntry(...args);
  const added = store.getState().entries[0];
  const landed =
    added !== undefined && added !== before[0] && (readStoredEntries() ?? []).some((e) => e.id === added.id);
  if (!landed) {
    store.setState({ entries: before });
    return false;
  }
  send("submit_from_floating");
  return true;
}
