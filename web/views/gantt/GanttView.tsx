// The Gantt planner: projects and their tasks as rows beside a time axis of
// day columns, with scales, zoom, paging, workspaces, the item dialog, the
// sample plan and the PDF export.
import { useMemo, useState } from "react";
import { createPortal } from "react-dom";
import { todayString } from "../../store/dates";
import { chartProject, chartTask, layoutRows, orphanTasks, shownProjects } from "./chart";
import { chartElements, useChartRefs } from "./chartRefs";
import { exportGanttPdf } from "./exportPdf";
import { savedText } from "../../shared/lib/export/saveFile";
import { confirmAction } from "../../shared/ui/ConfirmDialog";
import { GanttChart, GanttTip, type TipAt } from "./GanttChart";
import { GanttItemModal } from "./GanttItemModal";
import type { RowActions } from "./GanttRowList";
import { GanttToolbar } from "./GanttToolbar";
import type { GanttDialog, ProjectValues, TaskValues } from "./itemForm";
import {
  addGanttProject,
  addGanttTask,
  addGanttWorkspace,
  deleteGanttProject,
  deleteGanttTask,
  deleteGanttWorkspace,
  getGanttProjects,
  toggleGanttProject,
  updateGanttProject,
  updateGanttTask,
} from "./records";
import { seedGanttSample } from "./sample";
import { useGanttRecords } from "./useGanttRecords";
import { useGanttTimeline } from "./useGanttTimeline";
import "./gantt.css";

export function GanttView() {
  const { projects, workspaces, tasks, error, reload, reloadWorkspaces, attempt, change } = useGanttRecords();
  const [workspaceFilter, setWorkspaceFilter] = useState("");
  const [dialog, setDialog] = useState<GanttDialog>({ mode: null });
  const [tip, setTip] = useState<TipAt | null>(null);
  const [exporting, setExporting] = useState(false);
  const [allRows, setAllRows] = useState(false);
  // What the PDF export is doing or did: its progress, where it went, or why not.
  const [notice, setNotice] = useState<{ ok: boolean; text: string } | null>(null);
  const refs = useChartRefs();

  const cProjects = useMemo(() => projects.map(chartProject), [projects]);
  const cTasks = useMemo(() => tasks.map(chartTask), [tasks]);
  const shown = useMemo(() => shownProjects(cProjects, workspaceFilter), [cProjects, workspaceFilter]);
  const orphans = useMemo(() => orphanTasks(cTasks, cProjects), [cTasks, cProjects]);
  const layout = useMemo(() => layoutRows(shown, cTasks, orphans), [shown, cTasks, orphans]);
  const hasData = projects.length > 0 || tasks.length > 0;
  // A task is filed under a project of the workspace on screen, where the user will look for it.
  const offered = useMemo(
    () => (workspaceFilter ? projects.filter((p) => p.workspaceId === workspaceFilter) : projects),
    [projects, workspaceFilter],
  );
  const openDialog = (next: GanttDialog) =>
    setDialog(
      next.mode === "task" && !next.task && shown[0] ? { mode: "task", task: { projectId: shown[0].id } } : next,
    );
  const timeline = useGanttTimeline(cTasks);

  const closeDialog = () => setDialog({ mode: null });

  const loadSample = async () => {
    if (hasData && !(await confirmAction("加载示例数据将覆盖现有项目，确定继续？", { danger: true }))) return;
    await change(() => seedGanttSample(true));
  };

  const addWorkspace = async (name: string): Promise<boolean> => {
    let id = "";
    if (!(await attempt(async () => (id = (await addGanttWorkspace(name)).id)))) return false;
    reloadWorkspaces();
    setWorkspaceFilter(id);
    return true;
  };

  const removeWorkspace = async () => {
    const ws = workspaces.find((w) => w.id === workspaceFilter);
    if (!ws) return;
    const inside = () => getGanttProjects().filter((p) => p.workspaceId === ws.id);
    const question = `确定删除工作区「${ws.name}」？其下 ${inside().length} 个项目及所有任务将一并删除，且不可恢复。`;
    if (!(await confirmAction(question, { danger: true }))) return;
    await attempt(async () => {
      for (const p of inside()) await deleteGanttProject(p.id);
      await deleteGanttWorkspace(ws.id);
    });
    reloadWorkspaces();
    setWorkspaceFilter("");
    reload();
  };

  const save = async (values: ProjectValues | TaskValues) => {
    const ok = await attempt(async () => {
      if (dialog.mode === "project") {
        const v = values as ProjectValues;
        if (dialog.project) await updateGanttProject(dialog.project.id, { name: v.name, color: v.color });
        else await addGanttProject(v.name, v.color, workspaceFilter || undefined);
      } else if (dialog.mode === "task") {
        const v = values as TaskValues;
        const t = dialog.task;
        if (t && typeof t.id === "string" && t.id) await updateGanttTask(t.id, { ...v });
        else await addGanttTask(v.projectId, v.name, v.startDate, v.endDate, v.progress, v.status, v.notes);
      }
    });
    // A failed write changed nothing: the dialog stays open with what was typed.
    if (!ok) return;
    reload();
    closeDialog();
  };

  const deleteFromDialog = async () => {
    const ok = await attempt(async () => {
      if (dialog.mode === "project" && dialog.project) await deleteGanttProject(dialog.project.id);
      else if (dialog.mode === "task" && dialog.task?.id) await deleteGanttTask(dialog.task.id);
    });
    if (!ok) return;
    reload();
    closeDialog();
  };

  const editing =
    (dialog.mode === "project" && dialog.project) ||
    (dialog.mode === "task" && typeof dialog.task?.id === "string" && dialog.task.id);

  const rowActions: RowActions = {
    open: openDialog,
    toggleProject: (p) => void change(() => toggleGanttProject(p.id)),
    deleteProject: (p) => {
      void confirmAction(`确定删除项目「${p.name}」及其所有任务？`, { danger: true }).then((ok) =>
        ok ? change(() => deleteGanttProject(p.id)) : undefined,
      );
    },
    deleteTask: (t) => {
      void confirmAction(`确定删除任务「${t.name}」？`, { danger: true }).then((ok) =>
        ok ? change(() => deleteGanttTask(t.id)) : undefined,
      );
    },
  };

  const exportPdf = async () => {
    if (exporting) return;
    setExporting(true);
    setTip(null);
    setNotice({ ok: true, text: "正在生成 PDF…" });
    try {
      const saved = await exportGanttPdf({
        tasks: cTasks,
        today: todayString(),
        range: timeline.range,
        dayWidth: timeline.dayWidth,
        setRange: timeline.setRange,
        drawAllRows: setAllRows,
        elements: () => chartElements(refs),
        onProgress: (done, total) => setNotice({ ok: true, text: `正在生成 PDF… ${done}/${total}` }),
      });
      setNotice(saved ? { ok: true, text: savedText("甘特图 PDF", saved) } : null);
    } catch (e) {
      setNotice({ ok: false, text: `甘特图 PDF 导出失败：${e instanceof Error ? e.message : String(e)}` });
    } finally {
      setExporting(false);
    }
  };

  return (
    <div className="page-container gantt-page" ref={refs.page}>
      <GanttToolbar
        range={timeline.range}
        onPage={timeline.page}
        onToday={timeline.goToday}
        workspaces={workspaces}
        workspace={workspaceFilter}
        onWorkspace={setWorkspaceFilter}
        onAddWorkspace={addWorkspace}
        onRemoveWorkspace={() => void removeWorkspace()}
        scale={timeline.scale}
        onScale={timeline.chooseScale}
        zoom={timeline.zoom}
        onZoom={timeline.changeZoom}
        error={error}
        notice={notice}
        hasData={hasData}
        canAddTask={offered.length > 0}
        exporting={exporting}
        onSample={() => void loadSample()}
        onExport={() => void exportPdf()}
        onOpen={openDialog}
      />

      {!hasData ? (
        <div className="card gantt-empty">
          <div>暂无项目数据，创建第一个项目开始吧</div>
          <div className="gantt-empty-btns">
            <button
              type="button"
              className="btn-primary btn-sm"
              onClick={() => setDialog({ mode: "project", project: null })}
            >
              + 新建项目
            </button>
            <button type="button" className="btn-secondary btn-sm" onClick={() => void loadSample()}>
              加载示例数据
            </button>
          </div>
        </div>
      ) : layout.rows.length === 0 ? (
        <div className="card gantt-empty" role="status">
          此工作区还没有项目，点击「+项目」新建一个
        </div>
      ) : (
        <GanttChart
          refs={refs}
          layout={layout}
          range={timeline.range}
          scale={timeline.scale}
          dayWidth={timeline.dayWidth}
          zoom={timeline.zoom}
          actions={rowActions}
          onTip={setTip}
          allRows={allRows}
        />
      )}

      <GanttItemModal
        mode={dialog.mode}
        project={dialog.mode === "project" ? dialog.project : null}
        task={dialog.mode === "task" ? dialog.task : null}
        projects={offered}
        onSave={(values) => void save(values)}
        onDelete={editing ? () => void deleteFromDialog() : undefined}
        onClose={closeDialog}
      />

      {tip ? createPortal(<GanttTip tip={tip} />, document.body) : null}
    </div>
  );
}
