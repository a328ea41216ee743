// The slots of the main layout. Each view, dialog and start-up step is plugged
// in here, one line each, as it arrives.
import type { ComponentType } from "react";
import type { ViewId } from "../store/types";
import { AiReportView } from "../views/ai-report/AiReportView";
import { StatsView } from "../views/entries/StatsView";
import { TimelineView } from "../views/entries/TimelineView";
import { WeeklyMatrix } from "../views/entries/WeeklyMatrix";
import { GanttView } from "../views/gantt/GanttView";
import { ReportGeneratorView } from "../views/report/ReportGeneratorView";
import { SettingsView } from "../views/settings/SettingsView";
import { TutorialView } from "../views/tutorial/TutorialView";
import { VIEW_TITLES } from "./viewTitles";

// The floating window's page, the quick-entry dialog and the tag manager with its corner button.
export { FloatingQuickEntry } from "../views/quick-entry/FloatingQuickEntry";
export { QuickEntryModal } from "../views/quick-entry/QuickEntryModal";
export { TagManager } from "../views/tags/TagManager";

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
  weekly: WeeklyMatrix,
  timeline: TimelineView,
  templates: ReportGeneratorView,
  stats: StatsView,
  settings: SettingsView,
  "ai-report": AiReportView,
  gantt: GanttView,
  tutorial: TutorialView,
};

// The start-up status step, and the announcement between the header and the view.
export { StartupStatusStep } from "../views/updates/StartupStatusStep";
export { AnnouncementBanner } from "../views/updates/AnnouncementBanner";
export { loadAnnouncement, type Announcement } from "../views/updates/announcement";
