import type { ViewId } from "../store/types";

export const VIEW_TITLES: Readonly<Record<ViewId, string>> = {
  weekly: "周报总览",
  timeline: "时间线",
  templates: "生成周报",
  stats: "数据统计",
  settings: "设置",
  "ai-report": "AI 周报",
  gantt: "甘特图",
  tutorial: "使用教程",
};

// The views whose header shows the week switcher.
export const WEEK_VIEWS: readonly ViewId[] = ["weekly", "timeline", "gantt"];
