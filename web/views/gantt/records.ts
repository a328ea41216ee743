// The planner's own records: workspaces, projects and tasks, each list one JSON
// array in local storage, read and written through the record store's door.
// Every change reads the stored list afresh and writes the whole list back, so
// storage stays the only source of truth.
import { loadRecordList, saveList } from "../../store/recordStorage";
import { readItem } from "../../store/storage";
import { newId } from "../../store/types";

export interface GanttWorkspace {
  id: string;
  name: string;
  createdAt: number;
}

export interface GanttProject {
  id: string;
  name: string;
  color: string;
  workspaceId: string;
  order: number;
  collapsed: boolean;
  createdAt: number;
}

export type GanttTaskStatus = "pending" | "in-progress" | "done" | "blocked";

export interface GanttTask {
  id: string;
  projectId: string;
  name: string;
  startDate: string;
  endDate: string;
  progress: number;
  status: GanttTaskStatus;
  // Absent on tasks created without notes.
  notes?: string;
  order: number;
  createdAt: number;
}

export const GANTT_STATUS_LABELS: Readonly<Record<GanttTaskStatus, string>> = Object.freeze({
  pending: "未开始",
  "in-progress": "进行中",
  done: "已完成",
  blocked: "阻塞",
});

export const GANTT_STATUSES = Object.keys(GANTT_STATUS_LABELS) as readonly GanttTaskStatus[];

export function statusIcon(status: unknown): string {
  if (status === "done") return "✅";
  if (status === "blocked") return "⚠️";
  if (status === "in-progress") return "🔄";
  return "⏳";
}

export const GANTT_PALETTE: readonly string[] = Object.freeze([
  "#ef4444",
  "#f97316",
  "#eab308",
  "#22c55e",
  "#06b6d4",
  "#3b82f6",
  "#8b5cf6",
  "#ec4899",
  "#f43f5e",
  "#6366f1",
  "#f59e0b",
  "#84cc16",
]);

export const WORKSPACES_KEY = "sw-gantt-workspaces";
export const PROJECTS_KEY = "sw-gantt-projects";
export const TASKS_KEY = "sw-gantt-tasks";

// How many items a key's stored array holds (0 when nothing is stored), or
// null when its text is no JSON array.
export function storedCount(key: string): number | null {
  const text = readItem(key);
  if (text === null || text === "") return 0;
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.length : null;
  } catch {
    return null;
  }
}

// Items that are not objects cannot be records; they are left out of the list
// (and so disappear with the next write of that list). A text that is no list
// reads as none and is kept aside as "<key>-unreadable" before the next write.
function readList<T>(key: string): T[] {
  return loadRecordList(key).filter((item) => typeof item === "object" && item !== null && !Array.isArray(item)) as T[];
}

// A refused write (storage full) rejects with the reason and leaves the stored text as it was.
export class GanttNotStored extends Error {
  constructor(
    key: string,
    readonly reason: string,
    readonly detail: string,
  ) {
    super(`${key} was not stored (${reason}${detail ? `: ${detail}` : ""})`);
  }
}

async function writeList(key: string, list: readonly object[]): Promise<void> {
  const written = await saveList(key, list);
  if (!written.ok) throw new GanttNotStored(key, written.reason, written.detail ?? "");
}

// The list with its record of that id patched, or null when none has it.
function patched<T extends { id: string }>(list: T[], id: string, patch: Partial<T>): T[] | null {
  const i = list.findIndex((r) => r.id === id);
  if (i < 0) return null;
  list[i] = { ...list[i], ...patch };
  return list;
}

export const getGanttWorkspaces = (): GanttWorkspace[] => readList<GanttWorkspace>(WORKSPACES_KEY);
export const saveGanttWorkspaces = (list: readonly GanttWorkspace[]): Promise<void> => writeList(WORKSPACES_KEY, list);

export async function addGanttWorkspace(name: string): Promise<GanttWorkspace> {
  const list = getGanttWorkspaces();
  const ws: GanttWorkspace = { id: newId(), name, createdAt: Date.now() };
  await saveGanttWorkspaces([...list, ws]);
  return ws;
}

export function deleteGanttWorkspace(id: string): Promise<void> {
  return saveGanttWorkspaces(getGanttWorkspaces().filter((w) => w.id !== id));
}

export const getGanttProjects = (): GanttProject[] => readList<GanttProject>(PROJECTS_KEY);
export const saveGanttProjects = (list: readonly GanttProject[]): Promise<void> => writeList(PROJECTS_KEY, list);

// A new project placed after those of the list.
export function newGanttProject(
  list: readonly GanttProject[],
  name: string,
  color: string,
  workspaceId?: string,
): GanttProject {
  return {
    id: newId(),
    name,
    color,
    workspaceId: workspaceId || "",
    order: list.length,
    collapsed: false,
    createdAt: Date.now(),
  };
}

export async function addGanttProject(name: string, color: string, workspaceId?: string): Promise<GanttProject> {
  const list = getGanttProjects();
  const project = newGanttProject(list, name, color, workspaceId);
  await saveGanttProjects([...list, project]);
  return project;
}

export async function updateGanttProject(id: string, patch: Partial<GanttProject>): Promise<void> {
  const list = patched(getGanttProjects(), id, patch);
  if (list) await saveGanttProjects(list);
}

// Folds or unfolds a project as it is stored now, not as it was last drawn:
// the two clicks of a double click come before the view draws again.
export async function toggleGanttProject(id: string): Promise<void> {
  const stored = getGanttProjects().find((p) => p.id === id);
  if (stored) await updateGanttProject(id, { collapsed: !stored.collapsed });
}

export async function deleteGanttProject(id: string): Promise<void> {
  await saveGanttProjects(getGanttProjects().filter((p) => p.id !== id));
  await saveGanttTasks(getGanttTasks().filter((t) => t.projectId !== id));
}

export const getGanttTasks = (): GanttTask[] => readList<GanttTask>(TASKS_KEY);
export const saveGanttTasks = (list: readonly GanttTask[]): Promise<void> => writeList(TASKS_KEY, list);

export type GanttTaskFields = Omit<GanttTask, "id" | "order" | "createdAt">;

// A new task placed after those of the list.
export function newGanttTask(
  list: readonly GanttTask[],
  { projectId, name, startDate, endDate, progress, status, notes }: GanttTaskFields,
): GanttTask {
  return {
    id: newId(),
    projectId,
    name,
    startDate,
    endDate,
    progress,
    status,
    notes,
    order: list.length,
    createdAt: Date.now(),
  };
}

export async function addGanttTask(
  projectId: string,
  name: string,
  startDate: string,
  endDate: string,
  progress: number,
  status: GanttTaskStatus,
  notes?: string,
): Promise<GanttTask> {
  const list = getGanttTasks();
  const task = newGanttTask(list, { projectId, name, startDate, endDate, progress, status, notes });
  // JSON leaves out a field that is undefined: a task without notes is stored without the field.
  await saveGanttTasks([...list, task]);
  return task;
}

export async function updateGanttTask(id: string, patch: Partial<GanttTask>): Promise<void> {
  const list = patched(getGanttTasks(), id, patch);
  if (list) await saveGanttTasks(list);
}

export function deleteGanttTask(id: string): Promise<void> {
  return saveGanttTasks(getGanttTasks().filter((t) => t.id !== id));
}
