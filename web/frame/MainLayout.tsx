// The main layout: sidebar, header, the announcement and the active view, with
// the dialogs that open over any view. Each view comes from its own feature.
import { Suspense, useLayoutEffect, useRef } from "react";
import { useAppStore } from "../store/appStore";
import { ConfirmHost } from "../shared/ui/ConfirmDialog";
import { QuickEntryModal } from "../views/quick-entry/QuickEntryModal";
import { TagManager } from "../views/tags/TagManager";
import { AnnouncementBanner } from "../views/updates/AnnouncementBanner";
import type { Announcement } from "../views/updates/announcement";
import { AppHeader } from "./AppHeader";
import { SearchPopover } from "./SearchPopover";
import { Sidebar } from "./Sidebar";
import { StorageNotice } from "./StorageNotice";
import { VIEWS } from "./viewRegistry";

export function MainLayout({
  announcement,
  onCloseAnnouncement,
}: {
  announcement: Announcement | null;
  onCloseAnnouncement: () => void;
}) {
  const activeView = useAppStore((s) => s.activeView);
  const View = VIEWS[activeView]?.View;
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
          <Suspense fallback={null}>{View ? <View /> : null}</Suspense>
        </main>
      </div>
      <TagManager />
      <QuickEntryModal />
      <SearchPopover />
      <ConfirmHost />
    </div>
  );
}
