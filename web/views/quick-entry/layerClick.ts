import { useRef } from "react";
import type { MouseEvent, RefObject } from "react";

// A click outside the dialog closes it only when the press also began outside,
// so a drag, resize or text selection that ends on the layer keeps what was typed.
export function useOutsideClick(inside: RefObject<HTMLElement | null>, onClose: () => void) {
  const pressedOutside = useRef(false);
  const isOutside = (target: EventTarget | null) => !(target instanceof Node && inside.current?.contains(target));
  return {
    onMouseDown: (e: MouseEvent) => {
      pressedOutside.current = isOutside(e.target);
    },
    onClick: (e: MouseEvent) => {
      const began = pressedOutside.current;
      pressedOutside.current = false;
      if (began && isOutside(e.target)) onClose();
    },
  };
}
