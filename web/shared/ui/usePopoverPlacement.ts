import { useLayoutEffect, useState, type RefObject } from "react";
import { popoverPlacement } from "../lib/tagChoice";

export interface Placement {
  left: number;
  width: number;
  up: boolean;
}

const GAP = 4;
const EDGE = 8;

// Keeps a popover that hangs from `anchor` inside the window: shifted left and
// narrower where the window is small, and above the anchor when there is no room below.
export function usePopoverPlacement(
  open: boolean,
  anchor: RefObject<HTMLElement | null>,
  popover: RefObject<HTMLElement | null>,
  width: number,
): Placement {
  const [placement, setPlacement] = useState<Placement>({ left: 0, width, up: false });
  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      const box = anchor.current?.getBoundingClientRect();
      if (!box) return;
      const horizontal = popoverPlacement(box.left, window.innerWidth, width);
      const height = popover.current?.offsetHeight ?? 0;
      const below = window.innerHeight - box.bottom - GAP - EDGE;
      const above = box.top - GAP - EDGE;
      setPlacement({ ...horizontal, up: height > below && above > below });
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [open, anchor, popover, width]);
  return placement;
}

export function placementStyle(p: Placement) {
  return {
    left: p.left,
    width: p.width,
    ...(p.up ? { bottom: `calc(100% + ${GAP}px)` } : { top: `calc(100% + ${GAP}px)` }),
  };
}
