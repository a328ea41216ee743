import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from "react";
import { isComposing } from "../lib/shortcuts";

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  'input:not([disabled]):not([type="hidden"])',
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(",");
export const DIALOG = '[role="dialog"],[role="alertdialog"]';

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest("[hidden],[inert]"));
}

// Where focus goes when a dialog opens: the element marked for it, else the first
// control that is not the close button, else the dialog itself.
function firstTarget(root: HTMLElement): HTMLElement {
  return (
    root.querySelector<HTMLElement>("[data-autofocus]") ??
    focusables(root).find((el) => !el.classList.contains("modal-close")) ??
    root
  );
}

// The open dialogs, innermost last, for keys pressed while the focus is nowhere:
// a focused control that went away (a finished rename, a deleted row) leaves it
// on the page's body, and Escape and Tab should still find the dialog.
const open: { root: HTMLElement; close: () => void }[] = [];

function onLostKey(e: KeyboardEvent) {
  const top = open.at(-1);
  const lost = !document.activeElement || document.activeElement === document.body;
  if (!top || !lost || e.defaultPrevented || isComposing(e)) return;
  if (e.key === "Escape") {
    // Handled here: the page's own Escape rule leaves this dialog to its close.
    e.preventDefault();
    top.close();
  } else if (e.key === "Tab") {
    e.preventDefault();
    firstTarget(top.root).focus();
  }
}

export interface DialogKeys<T extends HTMLElement> {
  // For the dialog's element, which should also carry tabIndex={-1}.
  ref: RefObject<T | null>;
  onKeyDown: (e: ReactKeyboardEvent) => void;
}

// A dialog's keyboard manners: focus moves in when it opens, Tab and Shift+Tab
// go round its controls, Escape closes it, and focus goes back to where it came
// from when it closes. A control that uses Escape itself stops the event.
export function useDialog<T extends HTMLElement = HTMLDivElement>(onClose: () => void, shown = true): DialogKeys<T> {
  const ref = useRef<T>(null);
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });

  useEffect(() => {
    const root = ref.current;
    if (!shown || !root) return;
    const entry = { root, close: () => close.current() };
    open.push(entry);
    if (open.length === 1) document.addEventListener("keydown", onLostKey);
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const around = opener?.closest<HTMLElement>(DIALOG) ?? null;
    if (!root.contains(document.activeElement)) firstTarget(root).focus();
    return () => {
      open.splice(open.indexOf(entry), 1);
      if (open.length === 0) document.removeEventListener("keydown", onLostKey);
      // Focus the user moved elsewhere stays there.
      const now = document.activeElement;
      if (now && now !== document.body && !root.contains(now)) return;
      // An opener that is gone (a deleted row) hands over to the dialog it was in;
      // one that cannot take the focus now (shown only on focus) to what holds it.
      if (opener?.isConnected) {
        opener.focus();
        if (document.activeElement !== opener) opener.parentElement?.closest<HTMLElement>(FOCUSABLE)?.focus();
      } else around?.focus();
    };
  }, [shown]);

  const onKeyDown = (e: ReactKeyboardEvent) => {
    const root = ref.current;
    if (!root || isComposing(e.nativeEvent)) return;
    if (e.key === "Escape") {
      e.stopPropagation();
      close.current();
    } else if (e.key === "Tab") {
      const list = focusables(root);
      if (list.length === 0) {
        e.preventDefault();
        return;
      }
      const at = list.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (at <= 0 ? list.length - 1 : -1) : at === list.length - 1 ? 0 : -1;
      if (next >= 0) {
        e.preventDefault();
        list[next].focus();
      }
    }
  };

  return { ref, onKeyDown };
}
