import type { ReactNode } from "react";
import type { ViewId } from "../store/types";
import { LineIcon } from "../shared/ui/icons";

export const NAV_ICONS: Readonly<Record<ViewId, ReactNode>> = {
  weekly: (
    <LineIcon>
      <rect x="3" y="3" width="18" height="18" rx="2" />
      <path d="M3 9h18M9 9v12" />
    </LineIcon>
  ),
  timeline: (
    <LineIcon>
      <path d="M22 12h-4l-3 9L9 3l-3 9H2" />
    </LineIcon>
  ),
  templates: (
    <LineIcon>
      <path d="M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4" />
      <path d="M7 10l5 5 5-5M12 15V3" />
    </LineIcon>
  ),
  "ai-report": (
    <LineIcon>
      <path d="M13 2L3 14h9l-1 8 10-12h-9l1-8z" />
    </LineIcon>
  ),
  gantt: (
    <LineIcon>
      <rect x="3" y="3" width="18" height="18" rx="2" />
      <path d="M7 8h6M10 12h6M8 16h5" />
    </LineIcon>
  ),
  stats: (
    <LineIcon>
      <path d="M18 20V10M12 20V4M6 20v-6" />
    </LineIcon>
  ),
  tutorial: (
    <LineIcon>
      <circle cx="12" cy="12" r="10" />
      <path d="M9.09 9a3 3 0 0 1 5.83 1c0 2-3 3-3 3M12 17h.01" />
    </LineIcon>
  ),
  settings: (
    <LineIcon>
      <circle cx="12" cy="12" r="3" />
      <path d="M19.4 15a1.65 1.65 0 0 0 .33 1.82l.06.06a2 2 0 1 1-2.83 2.83l-.06-.06a1.65 1.65 0 0 0-1.82-.33 1.65 1.65 0 0 0-1 1.51V21a2 2 0 1 1-4 0v-.09A1.65 1.65 0 0 0 9 19.4a1.65 1.65 0 0 0-1.82.33l-.06.06a2 2 0 1 1-2.83-2.83l.06-.06A1.65 1.65 0 0 0 4.68 15a1.65 1.65 0 0 0-1.51-1H3a2 2 0 1 1 0-4h.09A1.65 1.65 0 0 0 4.6 9a1.65 1.65 0 0 0-.33-1.82l-.06-.06a2 2 0 1 1 2.83-2.83l.06.06A1.65 1.65 0 0 0 9 4.68a1.65 1.65 0 0 0 1-1.51V3a2 2 0 1 1 4 0v.09a1.65 1.65 0 0 0 1 1.51 1.65 1.65 0 0 0 1.82-.33l.06-.06a2 2 0 1 1 2.83 2.83l-.06.06A1.65 1.65 0 0 0 19.4 9a1.65 1.65 0 0 0 1.51 1H21a2 2 0 1 1 0 4h-.09a1.65 1.65 0 0 0-1.51 1z" />
    </LineIcon>
  ),
};

export function DocumentIcon() {
  return (
    <LineIcon>
      <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
      <path d="M14 2v6h6M16 13H8M16 17H8M10 9H8" />
    </LineIcon>
  );
}

export function SearchIcon() {
  return (
    <LineIcon>
      <circle cx="11" cy="11" r="7" />
      <path d="M21 21l-4.35-4.35" />
    </LineIcon>
  );
}
