// Records of the Gantt tests.
import type { GanttProject, GanttTask } from "./records";

export const project = (id: string, over: Partial<GanttProject> = {}): GanttProject => ({
  id,
  name: id,
  color: "#3b82f6",
  workspaceId: "",
  order: 0,
  collapsed: false,
  createdAt: 1,
  ...over,
});

export const task = (id: string, projectId: string, over: Partial<GanttTask> = {}): GanttTask => ({
  id,
  projectId,
  name: id,
  startDate: "2026-07-20",
  endDate: "2026-07-24",
  progress: 0,
  status: "pending",
  order: 0,
  createdAt: 1,
  ...over,
});

// A stored task with every field set, as a dialog edits it.
export const editedTask = (over: Partial<GanttTask> = {}): GanttTask =>
  task("t1", "p2", {
    name: "联调",
    startDate: "2026-07-01",
    endDate: "2026-07-09",
    progress: 35,
    status: "blocked",
    notes: "等接口",
    createdAt: 0,
    ...over,
  });
