// The slots of the main layout: each view, dialog and start-up step, one line each.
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

// The floating window's page, the quick-entry dialog and the tag manager with its corner button.
export { FloatingQuickEntry } from "../views/quick-entry/FloatingQuickEntry";
export { QuickEntryModal } from "../views/quick-entry/QuickEntryModal";
export { TagManager } from "../views/tags/TagManager";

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
