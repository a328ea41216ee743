// The chart's arithmetic: time scales, visible range, zoom, row layout, the day
// header and the bars. Dates are calendar-date texts; all day arithmetic goes
// through the store's calendar helpers, so no time zone or daylight-saving
// change moves a result.
import { addDays, daysBetween, isDateText, parseDate, weekdayOf } from "../../store/dates";
import { clampProgress } from "../../store/recordRepair";
import { safeColor } from "../../shared/lib/safeValues";
import { GANTT_STATUS_LABELS, type GanttProject, type GanttTask, type GanttTaskStatus } from "./records";

export type GanttScale = "year" | "month" | "week" | "day";

export const GANTT_SCALES: readonly GanttScale[] = ["year", "month", "week", "day"];

export const GANTT_SCALE_LABELS: Readonly<Record<GanttScale, string>> = {
  year: "年",
  month: "月",
  week: "周",
  day: "日",
};

export const GANTT_DAY_WIDTH: Readonly<Record<GanttScale, number>> = { year: 14, month: 28, week: 52, day: 72 };

interface ScaleRule {
  fewestDays: number;
  leadIn: number;
  todayLeadIn: number;
  pageStep: number;
}

export const GANTT_SCALE_RULES: Readonly<Record<GanttScale, ScaleRule>> = {
  year: { fewestDays: 120, leadIn: 60, todayLeadIn: 60, pageStep: 90 },
  month: { fewestDays: 35, leadIn: 17, todayLeadIn: 17, pageStep: 30 },
  week: { fewestDays: 14, leadIn: 7, todayLeadIn: 7, pageStep: 7 },
  day: { fewestDays: 3, leadIn: 1, todayLeadIn: 0, pageStep: 1 },
};

export const GANTT_PROJECT_ROW_HEIGHT = 32;
export const GANTT_TASK_ROW_HEIGHT = 28;
export const GANTT_LIST_WIDTH = 240;
export const GANTT_HEADER_HEIGHT = 40;
export const GANTT_BODY_MIN_HEIGHT = 200;
export const TODAY_SCROLL_MARGIN = 200;
export const DAY_MS = 86_400_000;
export const ORPHAN_COLOR = "#6b7280";

export const INITIAL_RANGE_DAYS = 35;
// About ten years: a mistyped year (0026 for 2026) would otherwise ask for
// hundreds of thousands of day columns and hang the page.
export const MAX_RANGE_DAYS = 3660;
const capDays = (days: number) => Math.min(days, MAX_RANGE_DAYS);
export const INITIAL_LEAD_IN = 17;

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 2;
export const ZOOM_KEY = "sw-gantt-zoom";

export const shiftDate = (date: string, n: number): string => addDays(date, n);
export const dayDiff = (a: string, b: string): number => daysBetween(a, b);

// ---------- zoom ----------

const clampZoom = (z: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));

export function parseZoom(text: string | null): number {
  const z = Number.parseFloat(text === null || text === "" ? "1" : text);
  return Number.isFinite(z) ? clampZoom(z) : 1;
}

// One decimal exactly, so 0.5 + 0.1 gives 0.6 and not 0.6000000000000001.
export function stepZoom(zoom: number, direction: 1 | -1): number {
  return clampZoom(Math.round((zoom + direction * 0.1) * 10) / 10);
}

export const zoomLabel = (zoom: number): string => `${Math.round(zoom * 100)}%`;

// ---------- records as the chart draws them ----------

export const safeText = (value: unknown): string => (typeof value === "string" ? value : "");

function safeNumber(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

const validDate = (value: unknown): string | null => (typeof value === "string" && isDateText(value) ? value : null);

// Stored records may come from an older or broken write: every field that the
// chart uses is read through a check. A missing start takes the end and a
// missing end the start; a task with neither has no bar.
export interface ChartTask {
  id: string;
  projectId: string;
  name: string;
  startText: string;
  endText: string;
  start: string | null;
  end: string | null;
  progress: number;
  status: string;
  statusLabel: string;
  notes: string;
  order: number;
  createdAt: number;
  record: GanttTask;
}

export function chartTask(t: GanttTask): ChartTask {
  const start = validDate(t.startDate);
  const end = validDate(t.endDate);
  const status = safeText(t.status);
  return {
    id: safeText(t.id),
    projectId: safeText(t.projectId),
    name: safeText(t.name),
    startText: safeText(t.startDate),
    endText: safeText(t.endDate),
    start: start ?? end,
    end: end ?? start,
    progress: clampProgress(t.progress),
    status,
    statusLabel: Object.hasOwn(GANTT_STATUS_LABELS, status)
      ? GANTT_STATUS_LABELS[status as GanttTaskStatus]
      : GANTT_STATUS_LABELS.pending,
    notes: safeText(t.notes),
    order: safeNumber(t.order),
    createdAt: safeNumber(t.createdAt),
    record: t,
  };
}

export interface ChartProject extends GanttProject {
  record: GanttProject;
}

export function chartProject(p: GanttProject): ChartProject {
  return {
    id: safeText(p.id),
    name: safeText(p.name),
    color: safeColor(p.color, ORPHAN_COLOR),
    workspaceId: safeText(p.workspaceId),
    order: safeNumber(p.order),
    collapsed: p.collapsed === true,
    createdAt: safeNumber(p.createdAt),
    record: p,
  };
}

// ---------- visible range ----------

export interface Bounds {
  earliest: string;
  latest: string;
}

export interface Range {
  rangeStart: string;
  rangeDays: number;
}

export function initialRange(today: string): Range {
  return { rangeStart: shiftDate(today, -INITIAL_LEAD_IN), rangeDays: INITIAL_RANGE_DAYS };
}

// The earliest start and latest end over the tasks that have dates; today and
// today when none has.
export function taskBounds(tasks: readonly ChartTask[], today: string): Bounds {
  let earliest: string | null = null;
  let latest: string | null = null;
  for (const t of tasks) {
    if (t.start !== null && (earliest === null || t.start < earliest)) earliest = t.start;
    if (t.end !== null && (latest === null || t.end > latest)) latest = t.end;
  }
  return { earliest: earliest ?? today, latest: latest ?? today };
}

// Three days before the earliest start to six days after the latest end, at least 35 days.
export function fitRange(bounds: Bounds): Range {
  const rangeStart = shiftDate(bounds.earliest, -3);
  return { rangeStart, rangeDays: capDays(Math.max(dayDiff(rangeStart, bounds.latest) + 7, INITIAL_RANGE_DAYS)) };
}

export function scaleRange(scale: GanttScale, bounds: Bounds): Range {
  const rule = GANTT_SCALE_RULES[scale];
  return {
    rangeStart: shiftDate(bounds.earliest, -rule.leadIn),
    rangeDays: capDays(Math.max(dayDiff(bounds.earliest, bounds.latest) + 14, rule.fewestDays)),
  };
}

export function todayStart(scale: GanttScale, bounds: Bounds, today: string): string {
  const candidate = shiftDate(today, -GANTT_SCALE_RULES[scale].todayLeadIn);
  return candidate < bounds.earliest ? bounds.earliest : candidate;
}

export function pageStart(rangeStart: string, scale: GanttScale, direction: 1 | -1): string {
  return shiftDate(rangeStart, direction * GANTT_SCALE_RULES[scale].pageStep);
}

// "07-10 ~ 08-13"
export function rangeLabel(range: Range): string {
  const md = (d: string) => (/^\d{4}-/.test(d) ? d.slice(5) : d);
  return `${md(range.rangeStart)} ~ ${md(shiftDate(range.rangeStart, range.rangeDays - 1))}`;
}

export function todayIndex(range: Range, today: string): number | null {
  const i = dayDiff(range.rangeStart, today);
  return i >= 0 && i < range.rangeDays ? i : null;
}

// The chart body's horizontal offset that brings today near the left edge;
// null when today is not visible. The zoom does not enter it.
export function todayScroll(range: Range, today: string, dayWidth: number): number | null {
  const i = todayIndex(range, today);
  return i === null ? null : i * dayWidth - TODAY_SCROLL_MARGIN;
}

export function todayLineLeft(index: number, dayWidth: number): number {
  return index * dayWidth + dayWidth / 2 - 1;
}

// ---------- rows ----------

export function shownProjects(projects: readonly ChartProject[], workspaceFilter: string): ChartProject[] {
  return projects
    .filter((p) => workspaceFilter === "" || p.workspaceId === workspaceFilter)
    .sort((a, b) => a.order - b.order || a.createdAt - b.createdAt);
}

export function tasksOfProject(tasks: readonly ChartTask[], projectId: string): ChartTask[] {
  return tasks
    .filter((t) => t.projectId === projectId)
    .sort((a, b) => (a.startText < b.startText ? -1 : a.startText > b.startText ? 1 : a.order - b.order));
}

// Tasks whose project is not stored, in any workspace, in stored order.
export function orphanTasks(tasks: readonly ChartTask[], projects: readonly ChartProject[]): ChartTask[] {
  const ids = new Set(projects.map((p) => p.id));
  return tasks.filter((t) => !ids.has(t.projectId));
}

export type ChartRow =
  | { kind: "project"; key: string; y: number; project: ChartProject; taskCount: number }
  | { kind: "task"; key: string; y: number; task: ChartTask; color: string }
  | { kind: "orphans"; key: string; y: number; count: number };

export interface ChartLayout {
  rows: ChartRow[];
  total: number;
  contentHeight: number;
}

export function layoutRows(
  shown: readonly ChartProject[],
  tasks: readonly ChartTask[],
  orphans: readonly ChartTask[],
): ChartLayout {
  const rows: ChartRow[] = [];
  // Each project's tasks in one pass over the tasks, not one per project.
  const byProject = new Map<string, ChartTask[]>();
  for (const p of shown) byProject.set(p.id, []);
  for (const t of tasks) byProject.get(t.projectId)?.push(t);
  let y = 0;
  shown.forEach((project, pi) => {
    const own = tasksOfProject(byProject.get(project.id) ?? [], project.id);
    rows.push({ kind: "project", key: `p-${pi}-${project.id}`, y, project, taskCount: own.length });
    y += GANTT_PROJECT_ROW_HEIGHT;
    if (project.collapsed) return;
    own.forEach((task, ti) => {
      rows.push({ kind: "task", key: `t-${pi}-${ti}-${task.id}`, y, task, color: project.color });
      y += GANTT_TASK_ROW_HEIGHT;
    });
  });
  if (orphans.length > 0) {
    rows.push({ kind: "orphans", key: "orphans", y, count: orphans.length });
    y += GANTT_PROJECT_ROW_HEIGHT;
    orphans.forEach((task, ti) => {
      rows.push({ kind: "task", key: `o-${ti}-${task.id}`, y, task, color: ORPHAN_COLOR });
      y += GANTT_TASK_ROW_HEIGHT;
    });
  }
  return { rows, total: y, contentHeight: Math.max(y + GANTT_HEADER_HEIGHT, GANTT_BODY_MIN_HEIGHT) };
}

// ---------- rows in view ----------

// How far beyond the visible part rows are drawn, and the step by which the
// drawn part moves, in px before zoom: scrolling within a step draws nothing anew.
export const ROW_OVERSCAN = 600;
export const ROW_WINDOW_STEP = 300;

export interface RowWindow {
  top: number;
  bottom: number;
}

// The part of the rows to draw for the chart body's scroll offset and height
// (in screen px) at a zoom.
export function rowWindow(scrollTop: number, height: number, zoom: number): RowWindow {
  const z = zoom > 0 ? zoom : 1;
  const top = Math.floor(scrollTop / z / ROW_WINDOW_STEP) * ROW_WINDOW_STEP - ROW_OVERSCAN;
  const bottom = Math.ceil((scrollTop + height) / z / ROW_WINDOW_STEP) * ROW_WINDOW_STEP + ROW_OVERSCAN;
  return { top: Math.max(0, top), bottom };
}

const rowHeight = (row: ChartRow) => (row.kind === "task" ? GANTT_TASK_ROW_HEIGHT : GANTT_PROJECT_ROW_HEIGHT);

// The rows that reach into the window, found by binary search on their offsets.
export function rowsInView(rows: readonly ChartRow[], win: RowWindow): { rows: ChartRow[]; offset: number } {
  let lo = 0;
  let hi = rows.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (rows[mid].y + rowHeight(rows[mid]) <= win.top) lo = mid + 1;
    else hi = mid;
  }
  let end = lo;
  while (end < rows.length && rows[end].y < win.bottom) end++;
  return { rows: rows.slice(lo, end), offset: lo < rows.length ? rows[lo].y : 0 };
}

// ---------- day header and columns ----------

const WEEKDAY_CHARS = ["日", "一", "二", "三", "四", "五", "六"];

export interface DayCell {
  date: string;
  index: number;
  day: number;
  weekday: string;
  weekend: boolean;
  today: boolean;
  // First day of a month, except in the first column.
  monthStart: boolean;
}

export function dayCells(range: Range, today: string): DayCell[] {
  const cells: DayCell[] = [];
  if (!isDateText(range.rangeStart)) return cells;
  for (let i = 0; i < range.rangeDays; i++) {
    const date = shiftDate(range.rangeStart, i);
    const c = parseDate(date);
    const day = c ? c.d : 0;
    const w = weekdayOf(date);
    cells.push({
      date,
      index: i,
      day,
      weekday: WEEKDAY_CHARS[w],
      weekend: w === 0 || w === 6,
      today: date === today,
      monthStart: i > 0 && day === 1,
    });
  }
  return cells;
}

export interface MonthRun {
  key: string;
  label: string;
  start: number;
  days: number;
}

export function monthRuns(cells: readonly DayCell[]): MonthRun[] {
  const runs: MonthRun[] = [];
  for (const cell of cells) {
    const ym = cell.date.slice(0, 7);
    const last = runs[runs.length - 1];
    if (last && last.key === ym) last.days++;
    else runs.push({ key: ym, label: `${Number(cell.date.slice(5, 7))}月`, start: cell.index, days: 1 });
  }
  return runs;
}

// ---------- bars ----------

export interface BarLook {
  left: number;
  width: number;
  complete: boolean;
  overdue: boolean;
  background: string;
  border: string;
  fill: string;
  fillPercent: number;
}

// Both ends count; a task that ends before it starts is one day wide at its start.
export function barLook(
  task: ChartTask,
  color: string,
  rangeStart: string,
  dayWidth: number,
  today: string,
): BarLook | null {
  if (task.start === null || task.end === null) return null;
  const c = safeColor(color, ORPHAN_COLOR);
  const complete = task.status === "done" || task.progress >= 100;
  const overdue = task.end < today && task.progress < 100;
  return {
    left: dayDiff(rangeStart, task.start) * dayWidth,
    width: Math.max(1, dayDiff(task.start, task.end) + 1) * dayWidth,
    complete,
    overdue,
    background: c + (complete ? "28" : "18"),
    border: overdue ? "2px dashed var(--danger)" : complete ? "2px solid #22c55e" : `2px solid ${c}60`,
    fill: `${c}60`,
    fillPercent: task.progress,
  };
}
