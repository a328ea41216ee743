// The planner's records as this view holds them: read from storage at first,
// read again after each change, and the message when storage refused a write.
import { useCallback, useEffect, useState } from "react";
import { SAVE_ERROR_TEXTS } from "../../store/appStore";
import type { WriteRefusal } from "../../store/storage";
import { GanttNotStored, getGanttProjects, getGanttTasks, getGanttWorkspaces, type GanttProject } from "./records";
import { seedGanttSample } from "./sample";

const SAVE_FAILED = "保存失败：本地存储不可用或已满，数据未更改";

// The shell's storage says why; the browser's only that it is unavailable or full.
function failureText(e: unknown): string {
  if (!(e instanceof GanttNotStored) || e.reason === "quota" || e.reason === "unavailable") return SAVE_FAILED;
  const text = SAVE_ERROR_TEXTS[e.reason as WriteRefusal] ?? SAVE_FAILED;
  return e.detail ? `${text}（${e.detail}）` : text;
}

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
  // Resolves once storage has answered.
  const attempt = useCallback(async (change: () => Promise<unknown>): Promise<boolean> => {
    try {
      await change();
      setError(null);
      return true;
    } catch (e) {
      console.error("Gantt save failed:", e);
      setError(failureText(e));
      return false;
    }
  }, []);

  // A change whose outcome the view shows in any case.
  const change = useCallback(
    async (write: () => Promise<unknown>): Promise<void> => {
      await attempt(write);
      reload();
    },
    [attempt, reload],
  );

  useEffect(() => void change(() => seedGanttSample()), [change]);

  return { projects, workspaces, tasks, error, reload, reloadWorkspaces, attempt, change };
}
