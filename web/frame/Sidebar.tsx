import { useEffect, useState } from "react";
import { useAppStore } from "../store/appStore";
import { computeWeekStats } from "../store/stats";
import type { ViewId } from "../store/types";
import { DocumentIcon, NAV_ICONS } from "./icons";
import { MiniCalendar } from "../shared/ui/MiniCalendar";
import { SidebarFooter } from "./SidebarFooter";
import { TagTree } from "./TagTree";
import { applyTheme, getTheme } from "../shared/lib/themes";

export const NAV_ITEMS: readonly { id: ViewId; label: string; badge: boolean }[] = [
  { id: "weekly", label: "周报总览", badge: true },
  { id: "timeline", label: "时间线", badge: false },
  { id: "templates", label: "生成周报", badge: false },
  { id: "ai-report", label: "AI 周报", badge: false },
  { id: "gantt", label: "甘特图", badge: false },
  { id: "stats", label: "数据统计", badge: false },
  { id: "tutorial", label: "使用教程", badge: false },
  { id: "settings", label: "设置", badge: false },
];

export function Sidebar() {
  const activeView = useAppStore((s) => s.activeView);
  const entries = useAppStore((s) => s.entries);
  const tags = useAppStore((s) => s.tags);
  const setActiveView = useAppStore((s) => s.setActiveView);
  const setSelectedTagId = useAppStore((s) => s.setSelectedTagId);
  const [themeId, setThemeId] = useState(getTheme);
  const weekCount = computeWeekStats(entries, tags).totalEntries;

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
          <div className="sb-logo-sub">Scribwell</div>
        </div>
      </div>
      <nav className="sb-nav">
        {NAV_ITEMS.map((item) => (
          <button
            key={item.id}
            type="button"
            className={item.id === activeView ? "nav-item active" : "nav-item"}
            onClick={() => {
              setActiveView(item.id);
              setSelectedTagId(null);
            }}
          >
            {NAV_ICONS[item.id]}
            <span className="nav-label">{item.label}</span>
            {item.badge && <span className="nav-badge">{weekCount}</span>}
          </button>
        ))}
      </nav>
      <MiniCalendar />
      <TagTree />
      <SidebarFooter
        themeId={themeId}
        onThemeChange={(id) => {
          setThemeId(id);
          applyTheme(id);
        }}
      />
    </aside>
  );
}
