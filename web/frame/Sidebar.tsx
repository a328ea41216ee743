import { memo, useCallback, useEffect, useState } from "react";
import { useAppStore } from "../store/appStore";
import { computeWeekStats } from "../store/stats";
import { DocumentIcon } from "./icons";
import { MiniCalendar } from "../shared/ui/MiniCalendar";
import { SidebarFooter } from "./SidebarFooter";
import { TagTree } from "./TagTree";
import { applyTheme, getTheme } from "../shared/lib/themes";
import { VIEW_ORDER, VIEWS } from "./viewRegistry";

// The footer counts over every entry: it renders again when the entries or the
// theme change, not at each change of view.
const Footer = memo(SidebarFooter);

export function Sidebar() {
  const activeView = useAppStore((s) => s.activeView);
  const entries = useAppStore((s) => s.entries);
  const tags = useAppStore((s) => s.tags);
  const setActiveView = useAppStore((s) => s.setActiveView);
  const setSelectedTagId = useAppStore((s) => s.setSelectedTagId);
  const [themeId, setThemeId] = useState(getTheme);
  const weekCount = computeWeekStats(entries, tags).totalEntries;
  const onThemeChange = useCallback((id: string) => {
    setThemeId(id);
    applyTheme(id);
  }, []);

  // Another page (the other window) may switch the theme too.
  useEffect(() => {
    const follow = (e: Event) => setThemeId(String((e as CustomEvent<string>).detail));
    window.addEventListener("themechange", follow);
    return () => window.removeEventListener("themechange", follow);
  }, []);

  return (
    <aside className="sidebar sidebar-bg">
      <div className="sb-logo">
        <div className="sb-logo-mark">
          <DocumentIcon />
        </div>
        <div>
          <div className="sb-logo-name">Scribwell</div>
          <div className="sb-logo-sub">桌面周报管理工具</div>
        </div>
      </div>
      <nav className="sb-nav">
        {VIEW_ORDER.map((id) => (
          <button
            key={id}
            type="button"
            className={id === activeView ? "nav-item active" : "nav-item"}
            onClick={() => {
              setActiveView(id);
              setSelectedTagId(null);
            }}
          >
            {VIEWS[id].icon}
            <span className="nav-label">{VIEWS[id].title}</span>
            {VIEWS[id].weekCount && <span className="nav-badge">{weekCount}</span>}
          </button>
        ))}
      </nav>
      <MiniCalendar />
      <TagTree />
      <Footer themeId={themeId} onThemeChange={onThemeChange} />
    </aside>
  );
}
