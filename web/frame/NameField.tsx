import { useRef, useState, type KeyboardEvent } from "react";
import { isComposing } from "../shared/lib/shortcuts";

interface NameFieldProps {
  initial: string;
  onSave: (name: string) => void;
  onClose: () => void;
}

// Enter or leaving the field saves, Escape drops the edit; either way only once.
export function NameField({ initial, onSave, onClose }: NameFieldProps) {
  const [text, setText] = useState(initial);
  const finished = useRef(false);

  const finish = (save: boolean) => {
    if (finished.current) return;
    finished.current = true;
    const name = text.trim();
    if (save && name !== "") onSave(name);
    onClose();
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
