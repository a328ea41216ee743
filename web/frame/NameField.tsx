import { useRef, useState, type KeyboardEvent } from "react";
import { isComposing } from "../shared/lib/shortcuts";

interface NameFieldProps {
  initial: string;
  // Resolves whether the name was kept; a refused one stays in the field.
  onSave: (name: string) => Promise<boolean>;
  onClose: () => void;
}

// Enter or leaving the field saves, Escape drops the edit; either way only once.
// The field closes on a save only once it was kept: a refused one (the layout
// says why) leaves what was typed in place for another try.
export function NameField({ initial, onSave, onClose }: NameFieldProps) {
  const [text, setText] = useState(initial);
  const finished = useRef(false);

  const finish = (save: boolean) => {
    if (finished.current) return;
    finished.current = true;
    const name = text.trim();
    if (!save || name === "" || name === initial) {
      onClose();
      return;
    }
    void onSave(name).then((kept) => {
      if (kept) onClose();
      else finished.current = false;
    });
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (isComposing(e.nativeEvent)) return;
    if (e.key === "Enter") {
      e.preventDefault();
      finish(true);
    } else if (e.key === "Escape") {
      finish(false);
    }
  };

  return (
    <input
      autoFocus
      value={text}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={onKeyDown}
      onBlur={() => finish(true)}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
    />
  );
}
