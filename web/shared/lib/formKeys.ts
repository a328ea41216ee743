import type { KeyboardEvent } from "react";
import { isComposing } from "./shortcuts";

// The keys of every entry form's text: Ctrl+Enter saves, Escape leaves the form.
// Keys that an input method is composing with are its own.
export function contentKeys(save: () => void, leave: () => void) {
  return (e: KeyboardEvent) => {
    if (isComposing(e.nativeEvent)) return;
    if (e.key === "Enter" && e.ctrlKey) {
      e.preventDefault();
      save();
    } else if (e.key === "Escape") {
      leave();
    }
  };
}

// A row acts on Enter and Space as on a click; keys on its own buttons are theirs.
export const rowKeys = (act: () => void) => (e: KeyboardEvent<HTMLElement>) => {
  if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
  e.preventDefault();
  act();
};
