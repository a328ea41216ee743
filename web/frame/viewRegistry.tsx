// Every view of the main layout, in the sidebar's order. The sidebar, the
// header's title and week switcher, and the layout's content area all read this.
import { lazy, type ComponentType, type ReactNode } from "react";
import type { ViewId } from "../store/types";
import { LineIcon } from "../shared/ui/icons";
import { AiReportView } from "../views/ai-report/AiReportView";
import { AiSettingsCard } from "../views/ai-report/AiSettingsCard";
import { StatsView } from "../views/entries/StatsView";
import { TimelineView } from "../views/entries/TimelineView";
import { WeeklyMatrix } from "../views/entries/WeeklyMatrix";
import { ReportGeneratorView } from "../views/report/ReportGeneratorView";
import { SettingsView } from "../views/settings/SettingsView";
import { SyncCard } from "../views/sync/SyncCard";
import { AppUpdateCard } from "../views/updates/AppUpdateCard";
import { ContentUpdateCard } from "../views/updates/ContentUpdateCard";

export interface ViewSpec {
  title: string;
  icon: ReactNode;
  // The header steps through weeks in this view.
  weekSwitcher?: boolean;
  // The sidebar shows this week's entry count beside the view's name.
  weekCount?: boolean;
  View: ComponentType;
}

// The planner and the tutorial are the largest views and the least used at
// start: their code loads when they are first opened.
const GanttView = lazy(() => import("../views/gantt/GanttView").then((m) => ({ default: m.GanttView })));
const TutorialView = lazy(() => import("../views/tutorial/TutorialView").then((m) => ({ default: m.TutorialView })));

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

export const VIEWS: Readonly<Record<ViewId, ViewSpec>> = {
  weekly: {
    title: "周报总览",
    icon: (
      <LineIcon>
        <rect x="3" y="3" width="18" height="18" rx="2" />
        <path d="M3 9h18M9 9v12" />
      </LineIcon>
    ),
    weekSwitcher: true,
    weekCount: true,
    View: WeeklyMatrix,
  },
  timeline: {
    title: "时间线",
    icon: (
      <LineIcon>
        <path d="M22 12h-4l-3 9L9 3l-3 9H2" />
      </LineIcon>
    ),
    weekSwitcher: true,
    View: TimelineView,
  },
  templates: {
    title: "生成周报",
    icon: (
      <LineIcon>
        <path d="M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4" />
        <path d="M7 10l5 5 5-5M12 15V3" />
      </LineIcon>
    ),
    View: ReportGeneratorView,
  },
  "ai-report": {
    title: "AI 周报",
    icon: (
      <LineIcon>
        <path d="M13 2L3 14h9l-1 8 10-12h-9l1-8z" />
      </LineIcon>
    ),
    View: AiReportView,
  },
  gantt: {
    title: "甘特图",
    icon: (
      <LineIcon>
        <rect x="3" y="3" width="18" height="18" rx="2" />
        <path d="M7 8h6M10 12h6M8 16h5" />
      </LineIcon>
    ),
    weekSwitcher: true,
    View: GanttView,
  },
  stats: {
    title: "数据统计",
    icon: (
      <LineIcon>
        <path d="M18 20V10M12 20V4M6 20v-6" />
      </LineIcon>
    ),
    View: StatsView,
  },
  tutorial: {
    title: "使用教程",
    icon: (
      <LineIcon>
        <circle cx="12" cy="12" r="10" />
        <path d="M9.09 9a3 3 0 0 1 5.83 1c0 2-3 3-3 3M12 17h.01" />
      </LineIcon>
    ),
    View: TutorialView,
  },
  settings: {
    title: "设置",
    icon: (
      <LineIcon>
        <circle cx="12" cy="12" r="3" />
        <path d="M19.4 15a1.65 1.65 0 0 0 .33 1.82l.06.06a2 2 0 1 1-2.83 2.83l-.06-.06a1.65 1.65 0 0 0-1.82-.33 1.65 1.65 0 0 0-1 1.51V21a2 2 0 1 1-4 0v-.09A1.65 1.65 0 0 0 9 19.4a1.65 1.65 0 0 0-1.82.33l-.06.06a2 2 0 1 1-2.83-2.83l.06-.06A1.65 1.65 0 0 0 4.68 15a1.65 1.65 0 0 0-1.51-1H3a2 2 0 1 1 0-4h.09A1.65 1.65 0 0 0 4.6 9a1.65 1.65 0 0 0-.33-1.82l-.06-.06a2 2 0 1 1 2.83-2.83l.06.06A1.65 1.65 0 0 0 9 4.68a1.65 1.65 0 0 0 1-1.51V3a2 2 0 1 1 4 0v.09a1.65 1.65 0 0 0 1 1.51 1.65 1.65 0 0 0 1.82-.33l.06-.06a2 2 0 1 1 2.83 2.83l-.06.06A1.65 1.65 0 0 0 19.4 9a1.65 1.65 0 0 0 1.51 1H21a2 2 0 1 1 0 4h-.09a1.65 1.65 0 0 0-1.51 1z" />
      </LineIcon>
    ),
    View: Settings,
  },
};

// The object's own key order is the sidebar's order.
export const VIEW_ORDER = Object.keys(VIEWS) as readonly ViewId[];
