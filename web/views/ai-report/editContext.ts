// The user's section edits of the report on show, shared by the renderers and
// the export document.
import type { EditKey } from "./sections";

export type AiEdits = Partial<Record<EditKey, string>>;

export interface AiEditContext {
  edits: AiEdits;
  editingKey: EditKey | null;
  getText: (key: EditKey, fallback: string) => string;
  startEdit: (key: EditKey, current: string) => void;
  setEdits: (edits: AiEdits) => void;
  setEditingKey: (key: EditKey | null) => void;
}

export function editedText(edits: AiEdits, key: EditKey, fallback: string): string {
  // An edit that is an empty text stays empty.
  const own = Object.hasOwn(edits, key) ? edits[key] : undefined;
  return own ?? fallback;
}

export function makeEditContext(
  edits: AiEdits,
  editingKey: EditKey | null,
  setEdits: (edits: AiEdits) => void,
  setEditingKey: (key: EditKey | null) => void,
): AiEditContext {
  return {
    edits,
    editingKey,
    getText: (key, fallback) => editedText(edits, key, fallback),
    startEdit: (key, current) => {
      if (!Object.hasOwn(edits, key)) setEdits({ ...edits, [key]: current });
      setEditingKey(key);
    },
    setEdits,
    setEditingKey,
  };
}
