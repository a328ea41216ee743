// The main layout: sidebar, header, the announcement and the active view, with
// the dialogs that open over any view. Each view comes from its own feature.
import { useAppStore } from "../store/appStore";
import { QuickEntryModal } from "../views/quick-entry/QuickEntryModal";
import { TagManager } from "../views/tags/TagManager";
import { AnnouncementBanner } from "../views/updates/AnnouncementBanner";
import type { Announcement } from "../views/updates/announcement";
import { AppHeader } from "./AppHeader";
import { SearchPopover } from "./SearchPopover";
import { Sidebar } from "./Sidebar";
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
  return (
    <div className="app-shell">
      <Sidebar />
      <div className="app-main">
        <AppHeader />
        {announcement && (
          <AnnouncementBanner text={announcement.text} url={announcement.url} onClose={onCloseAnnouncement} />
        )}
        <main className="app-content">{View ? <View /> : null}</main>
      </div>
      <TagManager />
      <QuickEntryModal />
      <SearchPopover />
    </div>
  );
}
