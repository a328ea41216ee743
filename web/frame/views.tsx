// The slots of the main layout. Each view, dialog and start-up step is plugged
// in here, one line each, as it arrives.
import { useEffect, type ComponentType } from "react";
import { useAppStore } from "../store/appStore";
import type { ViewId } from "../store/types";
import { VIEW_TITLES } from "./viewTitles";
import { ReportGeneratorView } from "../views/report/ReportGeneratorView";

function placeholder(id: ViewId): ComponentType {
  function ViewPlaceholder() {
    return (
      <div className="page-container">
        <div className="empty-state">
          <div className="empty-state-icon">…</div>
          <div className="empty-state-title">{VIEW_TITLES[id]}</div>
          <div className="empty-state-desc">此视图即将推出</div>
        </div>
      </div>
    );
  }
  return ViewPlaceholder;
}

export const VIEWS: Readonly<Record<ViewId, ComponentType>> = {
  weekly: placeholder("weekly"),
  timeline: placeholder("timeline"),
  templates: ReportGeneratorView,
  stats: placeholder("stats"),
  settings: placeholder("settings"),
  "ai-report": placeholder("ai-report"),
  gantt: placeholder("gantt"),
  tutorial: placeholder("tutorial"),
};

// The floating window's page.
export function FloatingQuickEntry() {
  return null;
}

// The quick-entry dialog; shows itself while the store's quickEntryOpen is set.
export function QuickEntryModal() {
  const open = useAppStore((s) => s.quickEntryOpen);
  const setOpen = useAppStore((s) => s.setQuickEntryOpen);
  if (!open) return null;
  return (
    <div className="modal-container" data-slot="quick-entry" onClick={() => setOpen(false)}>
      <div className="modal-panel" onClick={(e) => e.stopPropagation()}>
        <div className="modal-hd">
          <span>快速录入</span>
          <button type="button" className="modal-close" aria-label="关闭" onClick={() => setOpen(false)}>
            ✕
          </button>
        </div>
      </div>
    </div>
  );
}

// The tag manager with its corner button.
export function TagManager() {
  return null;
}

// The start-up status step: until it exists, it is done at once.
export function StartupStatusStep({ onDone }: { onDone: () => void }) {
  useEffect(() => {
    onDone();
  }, [onDone]);
  return null;
}

export interface Announcement {
  text: string;
  url: string | null;
}

// Fetches the announcement once the main layout is reached inside the shell.
export async function loadAnnouncement(): Promise<Announcement | null> {
  return null;
}

export function AnnouncementBanner(props: Announcement & { onClose: () => void }) {
  void props;
  return null;
}
