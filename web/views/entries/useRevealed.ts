import { startTransition, useEffect, useRef, useState } from "react";

// How far below the visible part of the page the next items are already rendered.
export const REVEAL_AHEAD_PX = 1200;

// How many items of a long list to render: the first page at once, and one
// more page each time the list's end comes within REVEAL_AHEAD_PX of view, so
// a week of hundreds of entries costs one screen to show. `end` goes to the
// `RevealEnd` placed after the list.
export function useRevealed(total: number, page: number) {
  const [shown, setShown] = useState(page);
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = end.current;
    if (shown >= total || !el) return;
    if (typeof IntersectionObserver === "undefined") {
      setShown(total);
      return;
    }
    // A new observer reports the current state at once, so a page that still
    // leaves the end in reach is followed by the next one.
    const observer = new IntersectionObserver((records) => {
      if (records.some((r) => r.isIntersecting)) {
        observer.disconnect();
        startTransition(() => setShown((n) => n + page));
      }
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [shown, total, page]);
  return { shown: Math.min(shown, total), end };
}
