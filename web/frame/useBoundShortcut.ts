import { useEffect, useState } from "react";
import { formatShortcut, readBindings, type ShortcutAction } from "../shared/lib/shortcuts";

// The shortcut editor writes storage without telling anyone in this page, so the
// hint looks again after each user gesture and on changes from the other window.
export function useBoundShortcut(action: ShortcutAction): string {
  const [combo, setCombo] = useState(() => formatShortcut(readBindings()[action]));
  useEffect(() => {
    const refresh = () => setCombo(formatShortcut(readBindings()[action]));
    const events = ["storage", "keyup", "pointerup", "focusin"] as const;
    for (const e of events) window.addEventListener(e, refresh, true);
    return () => {
      for (const e of events) window.removeEventListener(e, refresh, true);
    };
  }, [action]);
  return combo;
}
