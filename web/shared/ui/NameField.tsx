import { useImperativeHandle, useRef, useState, type CSSProperties, type KeyboardEvent, type Ref } from "react";
import { isComposing } from "../lib/shortcuts";

export interface NameFieldHandle {
  // Saves what was typed as leaving the field would; resolves whether the field closed.
  save: () => Promise<boolean>;
}

interface NameFieldProps {
  initial: string;
  // Resolves whether the name was kept; a refused one stays in the field.
  onSave: (name: string) => Promise<boolean>;
  onClose: () => void;
  label?: string;
  className?: string;
  style?: CSSProperties;
  ref?: Ref<NameFieldHandle>;
}

// Enter or leaving the field saves, Escape drops the edit; either way only once.
// The field closes on a save only once it was kept: a refused one (the layout
// says why) leaves what was typed in place for another try.
export function NameField({ initial, onSave, onClose, label, className, style, ref }: NameFieldProps) {
  const [text, setText] = useState(initial);
  const finished = useRef(false);

  const finish = (save: boolean): Promise<boolean> => {
    if (finished.current) return Promise.resolve(false);
    finished.current = true;
    const name = text.trim();
    if (!save || name === "" || name === initial) {
      onClose();
      return Promise.resolve(true);
    }
    return onSave(name).then((kept) => {
      if (kept) onClose();
      else finished.current = false;
      return kept;
    });
  };
  useImperativeHandle(ref, () => ({ save: () => finish(true) }));

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (isComposing(e.nativeEvent)) return;
    if (e.key === "Enter") {
      e.preventDefault();
      void finish(true);
    } else if (e.key === "Escape") {
      // Ends the edit only: a dialog around the field stays open.
      e.stopPropagation();
      void finish(false);
    }
  };

  return (
    <input
      autoFocus
      aria-label={label}
      className={className}
      style={style}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={onKeyDown}
      onBlur={() => void finish(true)}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
    />
  );
}
