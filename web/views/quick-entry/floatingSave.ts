// The floating panel's save: join the list the main window has stored since
// this page started, add the entry, and make sure it really reached storage.
import type { Entry } from "../../store/types";
import type { AddEntryArgs } from "./quickEntryForm";

export const ENTRIES_KEY = "sw-entries";

export interface FloatingStore {
  getState(): { entries: Entry[]; addEntry: (...args: AddEntryArgs) => void };
  setState(partial: { entries: Entry[] }): void;
}

function readStoredList(storage: Pick<Storage, "getItem">): unknown[] | null {
  try {
    const text = storage.getItem(ENTRIES_KEY);
    if (!text) return null;
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

// Returns false when the new entry did not land in storage; the store is then
// put back as it was, so a retry does not add it twice, and the caller keeps the form.
export function saveFloatingEntry(
  args: AddEntryArgs,
  store: FloatingStore,
  storage: Pick<Storage, "getItem">,
  send: (cmd: string) => void,
): boolean {
  const stored = readStoredList(storage);
  if (stored) store.setState({ entries: stored as Entry[] });

  const before = store.getState().entries;
  store.getState().addEntry(...args);
  const added = store.getState().entries[0];
  const landed =
    added !== undefined &&
    added !== before[0] &&
    (readStoredList(storage) ?? []).some((e) => typeof e === "object" && e !== null && (e as Entry).id === added.id);
  if (!landed) {
    store.setState({ entries: before });
    return false;
  }
  send("submit_from_floating");
  return true;
}
