// The editable sections' default texts (on screen and in the export document),
// the project boards computed from the entries and the board colours.
import type { Entry, ReportData, Tag } from "../../store/types";
import { progressLevel, roundHalfUp } from "../../shared/lib/progress";
import { safeColor } from "../../shared/lib/safeValues";
import type { ReportTemplate } from "../../shared/lib/reportTemplates";
import type { AiReportModules, PlansModule, ProgressModule, ProjectBoard, RisksModule } from "./modules";

export type EditKey =
  "overview" | "progress" | "risks" | "plans" | "statsComment" | "unified" | "bottomLine" | "decisions";

export function formatRangeLabel(start: string, end: string): string {
  return `${start} ~ ${end}`;
}

export function progressViewText(p: ProgressModule): string {
  return [p.summary, ...p.highlights.map((h) => `⭐ ${h}`)].join("\n");
}

export function progressExportText(p: ProgressModule): string {
  return p.highlights.length ? `${p.summary}\n\n${p.highlights.map((h) => `⭐ ${h}`).join("\n")}` : p.summary;
}

export function risksText(r: RisksModule): string {
  return [r.summary, ...r.items.map((i) => `• ${i.entry}\n  影响：${i.impact}\n  建议：${i.suggestion}`)].join("\n\n");
}

export function plansViewText(p: PlansModule): string {
  return [p.summary, ...p.priorities.map((x) => `• ${x}`)].join("\n");
}

export function plansExportText(p: PlansModule): string {
  return p.priorities.length ? `${p.summary}\n\n${p.priorities.map((x) => `• ${x}`).join("\n")}` : p.summary;
}

export function decisionsText(m: AiReportModules): string {
  return m.decisions.map((d) => `• ${d}`).join("\n");
}

export function boardProgressColor(progress: number, target: "view" | "export"): string {
  if (progress >= 80) return target === "view" ? "#10b981" : "#22c55e";
  if (progress >= 40) return "#f59e0b";
  return "#ef4444";
}

export interface StatusStyle {
  bg: string;
  color: string;
}

export const BOARD_STATUS_STYLES: ReadonlyMap<string, StatusStyle> = new Map([
  ["正常", { bg: "#d1fae5", color: "#065f46" }],
  ["关注", { bg: "#fef3c7", color: "#92400e" }],
  ["滞后", { bg: "#fee2e2", color: "#991b1b" }],
]);

const OTHER_STATUS: StatusStyle = { bg: "#f3f4f6", color: "#6b7280" };

export function boardStatusStyle(status: string): StatusStyle {
  return BOARD_STATUS_STYLES.get(status) ?? OTHER_STATUS;
}

export function projectBoardsFromTags(data: ReportData, tagMap: ReadonlyMap<string, Tag>): ProjectBoard[] {
  const groups = new Map<string, { color: string; entries: Entry[] }>();
  for (const e of [...data.progressEntries, ...data.riskEntries, ...data.planEntries]) {
    for (const id of e.tags) {
      const tag = tagMap.get(id);
      if (!tag) continue;
      const name = tag.name;
      let g = groups.get(name);
      if (!g) groups.set(name, (g = { color: safeColor(tag.color), entries: [] }));
      g.entries.push(e);
    }
  }
  // A stable sort keeps groups of equal size in order of first appearance.
  return [...groups.entries()]
    .sort((a, b) => b[1].entries.length - a[1].entries.length)
    .map(([tagName, g]) => {
      const progress = roundHalfUp(g.entries.reduce((s, e) => s + e.progress, 0) / g.entries.length);
      const due = g.entries.find((e) => e.dueDate !== undefined)?.dueDate;
      return {
        tagName,
        color: g.color,
        progress,
        status: progressLevel(progress).label,
        milestone: due ?? "—",
        summary: `${g.entries.length}条记录，平均进度${progress}%`,
      };
    });
}

function shows(template: ReportTemplate, id: string): boolean {
  return template.sections.some((s) => s.id === id && s.show);
}

// The standard template's section cards, in order, with the conditions that show them.
export function standardSections(
  m: AiReportModules,
  data: ReportData,
  template: ReportTemplate,
  target: "view" | "export",
) {
  const out: { title: string; key: EditKey; content: string }[] = [];
  if (shows(template, "overview") && m.overview) out.push({ title: "本周概览", key: "overview", content: m.overview });
  if (shows(template, "progress") && m.progress)
    out.push({
      title: `本周进展 (${data.progressEntries.length}项)`,
      key: "progress",
      content: target === "view" ? progressViewText(m.progress) : progressExportText(m.progress),
    });
  if (shows(template, "risks") && m.risks)
    out.push({ title: `风险问题 (${data.riskEntries.length}项)`, key: "risks", content: risksText(m.risks) });
  if (shows(template, "plans") && m.plans)
    out.push({
      title: `下周计划 (${data.planEntries.length}项)`,
      key: "plans",
      content: target === "view" ? plansViewText(m.plans) : plansExportText(m.plans),
    });
  if (shows(template, "stats") && m.statsComment)
    out.push({ title: "数据统计", key: "statsComment", content: m.statsComment });
  return out;
}
