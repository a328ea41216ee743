// The item dialog's values: where each field starts for a new or an edited
// record. The dialog hands its values on as they stand; it checks nothing.
import { isDateText } from "../../store/dates";
import { clampProgress } from "../../store/recordRepair";
import { safeColor } from "../../shared/lib/safeValues";
import {
  GANTT_PALETTE,
  GANTT_STATUS_LABELS,
  type GanttProject,
  type GanttTask,
  type GanttTaskFields,
  type GanttTaskStatus,
} from "./records";

export type GanttModalMode = "project" | "task" | null;

export interface ProjectValues {
  name: string;
  color: string;
}

// A task's fields as the dialog edits them: notes as a text, empty when there are none.
export type TaskValues = Required<GanttTaskFields>;

// A preset for a new task names only its project.
export type TaskInput = Partial<GanttTask> & { projectId?: string };

// Which item dialog is open, with the record it edits (null: a new one).
export type GanttDialog =
  { mode: null } | { mode: "project"; project: GanttProject | null } | { mode: "task"; task: TaskInput | null };

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export const isStoredTask = (task: TaskInput | null | undefined): task is GanttTask =>
  !!task && typeof task.id === "string" && task.id !== "";

export function projectStartValues(project: GanttProject | null | undefined): ProjectValues {
  return {
    name: text(project?.name),
    color: safeColor(project?.color, GANTT_PALETTE[0]),
  };
}

// A date field can show only a calendar date: anything else starts as today.
const dateOr = (v: unknown, today: string): string => (typeof v === "string" && isDateText(v) ? v : today);

export function taskStartValues(
  task: TaskInput | null | undefined,
  projects: readonly GanttProject[],
  today: string,
): TaskValues {
  const editing = isStoredTask(task);
  const presetProject = text(task?.projectId);
  const projectId = editing ? presetProject : presetProject || text(projects[0]?.id);
  const status: GanttTaskStatus =
    typeof task?.status === "string" && Object.hasOwn(GANTT_STATUS_LABELS, task.status) ? task.status : "pending";
  if (!editing)
    return { projectId, name: "", startDate: today, endDate: today, progress: 0, status: "pending", notes: "" };
  return {
    projectId,
    name: text(task.name),
    startDate: dateOr(task.startDate, today),
    endDate: dateOr(task.endDate, today),
    progress: clampProgress(task.progress),
    status,
    notes: text(task.notes),
  };
}

export function modalTitle(mode: GanttModalMode, editing: boolean): { title: string; action: string } {
  const what = mode === "project" ? "项目" : "任务";
  return editing ? { title: `编辑${what}`, action: "保存" } : { title: `新建${what}`, action: "创建" };
}
