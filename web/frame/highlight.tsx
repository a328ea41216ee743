import type { ReactNode } from "react";

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/-]/g, "\\$&");
}

// Marks every occurrence of the untrimmed query, ignoring case, as React elements.
export function highlight(content: string, query: string): ReactNode[] {
  if (query.trim() === "") return [content];
  // With one capture group the split alternates plain text and matches.
  const pieces = content.split(new RegExp(`(${escapeRegExp(query)})`, "gi"));
  const out: ReactNode[] = [];
  pieces.forEach((piece, i) => {
    if (piece === "") return;
    out.push(
      i % 2 === 1 ? (
        <mark key={i} className="sw-mark">
          {piece}
        </mark>
      ) : (
        piece
      ),
    );
  });
  return out;
}
