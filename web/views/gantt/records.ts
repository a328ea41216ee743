// The planner's own records: workspaces, projects and tasks, each list one JSON
// array in local storage. Every change reads the stored list afresh and writes
// the whole list back, so storage stays the only source of truth.
import { readItem, writeItem } from "../../store/storage";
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
// (and so disappear with the next write of that list).
function readList<T>(key: string): T[] {
  const text = readItem(key);
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return [];
    return value.filter((item) => typeof item === "object" && item !== null && !Array.isArray(item)) as T[];
  } catch {
    return [];
  }
}

// A refused write (storage full) throws to the caller and leaves the stored text as it was.
function writeList(key: string, list: readonly unknown[]): void {
  if (!writeItem(key, JSON.stringify(list))) throw new Error(`${key} was not stored`);
}

export const getGanttWorkspaces = (): GanttWorkspace[] => readList<GanttWorkspace>(WORKSPACES_KEY);
export const saveGanttWorkspaces = (list: readonly GanttWorkspace[]): void => writeList(WORKSPACES_KEY, list);

export function addGanttWorkspace(name: string): GanttWorkspace {
  const list = getGanttWorkspaces();
  const ws: GanttWorkspace = { id: newId(), name, createdAt: Date.now() };
  saveGanttWorkspaces([...list, ws]);
  return ws;
}

export function deleteGanttWorkspace(id: string): void {
  saveGanttWorkspaces(getGanttWorkspaces().filter((w) => w.id !== id));
}

export const getGanttProjects = (): GanttProject[] => readList<GanttProject>(PROJECTS_KEY);
export const saveGanttProjects = (list: readonly GanttProject[]): void => writeList(PROJECTS_KEY, list);

export function addGanttProject(name: string, color: string, workspaceId?: string): GanttProject {
  const list = getGanttProjects();
  const project: GanttProject = {
    id: newId(),
    name,
    color,
    workspaceId: workspaceId || "",
    order: list.length,
    collapsed: false,
    createdAt: Date.now(),
  };
  saveGanttProjects([...list, project]);
  return project;
}

export function updateGanttProject(id: string, patch: Partial<GanttProject>): void {
  const list = getGanttProjects();
  const i = list.findIndex((p) => p.id === id);
  if (i < 0) return;
  list[i] = { ...list[i], ...patch };
  saveGanttProjects(list);
}

export function deleteGanttProject(id: string): void {
  saveGanttProjects(getGanttProjects().filter((p) => p.id !== id));
  saveGanttTasks(getGanttTasks().filter((t) => t.projectId !== id));
}

export const getGanttTasks = (): GanttTask[] => readList<GanttTask>(TASKS_KEY);
export const saveGanttTasks = (list: readonly GanttTask[]): void => writeList(TASKS_KEY, list);

export function addGanttTask(
  projectId: string,
  name: string,
  startDate: string,
  endDate: string,
  progress: number,
  status: GanttTaskStatus,
  notes?: string,
): GanttTask {
  const list = getGanttTasks();
  const task: GanttTask = {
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
  // JSON leaves out a field that is undefined: a task without notes is stored without the field.
  saveGanttTasks([...list, task]);
  return task;
}

export function updateGanttTask(id: string, patch: Partial<GanttTask>): void {
  const list = getGanttTasks();
  const i = list.findIndex((t) => t.id === id);
  if (i < 0) return;
  list[i] = { ...list[i], ...patch };
  saveGanttTasks(list);
}

export function deleteGanttTask(id: string): void {
  saveGanttTasks(getGanttTasks().filter((t) => t.id !== id));
}
