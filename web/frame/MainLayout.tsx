// The main layout: sidebar, header, the announcement and the active view, with
// the dialogs that open over any view. Each view comes from its own feature.
import { useLayoutEffect, useRef, type ComponentType } from "react";
import { useAppStore } from "../store/appStore";
import { ConfirmHost } from "../shared/ui/ConfirmDialog";
import type { ViewId } from "../store/types";
import { AiReportView } from "../views/ai-report/AiReportView";
import { AiSettingsCard } from "../views/ai-report/AiSettingsCard";
import { StatsView } from "../views/entries/StatsView";
import { TimelineView } from "../views/entries/TimelineView";
import { WeeklyMatrix } from "../views/entries/WeeklyMatrix";
import { GanttView } from "../views/gantt/GanttView";
import { QuickEntryModal } from "../views/quick-entry/QuickEntryModal";
import { ReportGeneratorView } from "../views/report/ReportGeneratorView";
import { SettingsView } from "../views/settings/SettingsView";
import { SyncCard } from "../views/sync/SyncCard";
import { TagManager } from "../views/tags/TagManager";
import { TutorialView } from "../views/tutorial/TutorialView";
import { AnnouncementBanner } from "../views/updates/AnnouncementBanner";
import type { Announcement } from "../views/updates/announcement";
import { AppUpdateCard } from "../views/updates/AppUpdateCard";
import { ContentUpdateCard } from "../views/updates/ContentUpdateCard";
import { AppHeader } from "./AppHeader";
import { SearchPopover } from "./SearchPopover";
import { Sidebar } from "./Sidebar";
import { StorageNotice } from "./StorageNotice";

// The settings view hosts the cards of the update, AI and sync features.
function Settings() {
  return (
    <SettingsView
      cards={{
        appUpdate: <AppUpdateCard />,
        contentUpdate: <ContentUpdateCard />,
        aiProvider: <AiSettingsCard />,
        sync: <SyncCard />,
      }}
    />
  );
}

const VIEWS: Readonly<Record<ViewId, ComponentType>> = {
  weekly: WeeklyMatrix,
  timeline: TimelineView,
  templates: ReportGeneratorView,
  stats: StatsView,
  settings: Settings,
  "ai-report": AiReportView,
  gantt: GanttView,
  tutorial: TutorialView,
};

export function MainLayout({
  announcement,
  onCloseAnnouncement,
}: {
  announcement: Announcement | null;
  onCloseAnnouncement: () => void;
}) {
  const activeView = useAppStore((s) => s.activeView);
  const View = VIEWS[activeView];
  // The views share one scroller: each opens at its top, not where the last one was.
  const content = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [activeView]);
  return (
    <div className="app-shell">
      <Sidebar />
      <div className="app-main">
        <AppHeader />
        <StorageNotice />
        {announcement && (
          <AnnouncementBanner text={announcement.text} url={announcement.url} onClose={onCloseAnnouncement} />
        )}
        <main className="app-content" ref={content}>
          {View ? <View /> : null}
        </main>
      </div>
      <TagManager />
      <QuickEntryModal />
      <SearchPopover />
      <ConfirmHost />
    </div>
  );
}
