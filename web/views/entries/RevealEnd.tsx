import type { RefObject } from "react";
import { REVEAL_AHEAD_PX } from "./useRevealed";

// Marks the end of a list that renders its items as they come into reach: a
// box reaching REVEAL_AHEAD_PX up from the end, which is in view (whichever
// ancestor scrolls) exactly when the end is at most that far below it.
export function RevealEnd({ end }: { end: RefObject<HTMLDivElement | null> }) {
  return (
    <div aria-hidden="true" style={{ position: "relative", height: 0 }}>
      <div
        ref={end}
        style={{ position: "absolute", bottom: 0, left: 0, width: 1, height: REVEAL_AHEAD_PX, pointerEvents: "none" }}
      />
    </div>
  );
}
