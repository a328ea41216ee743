// The planner's records as this view holds them: read from storage at first,
// read again after each change, and the message when storage refused a write.
import { useCallback, useEffect, useState } from "react";
import { getGanttProjects, getGanttTasks, getGanttWorkspaces, type GanttProject } from "./records";
import { seedGanttSample } from "./sample";

const SAVE_FAILED = "保存失败：本地存储不可用或已满，数据未更改";

export function useGanttRecords() {
  const [projects, setProjects] = useState<GanttProject[]>(getGanttProjects);
  const [workspaces, setWorkspaces] = useState(getGanttWorkspaces);
  const [tasks, setTasks] = useState(getGanttTasks);
  const [error, setError] = useState<string | null>(null);

  const reload = useCallback(() => {
    setProjects(getGanttProjects());
    setTasks(getGanttTasks());
  }, []);
  const reloadWorkspaces = useCallback(() => setWorkspaces(getGanttWorkspaces()), []);

  // A failed write leaves the stored list as it was; the user is told so.
  const attempt = useCallback((change: () => void): boolean => {
    try {
      change();
      setError(null);
      return true;
    } catch (e) {
      console.error("Gantt save failed:", e);
      setError(SAVE_FAILED);
      return false;
    }
  }, []);

  // A change whose outcome the view shows in any case.
  const change = useCallback(
    (write: () => void): void => {
      attempt(write);
      reload();
    },
    [attempt, reload],
  );

  useEffect(() => change(() => seedGanttSample()), [change]);

  return { projects, workspaces, tasks, error, reload, reloadWorkspaces, attempt, change };
}
