// The Gantt planner: projects and their tasks as rows beside a time axis of
// day columns, with scales, zoom, paging, workspaces, the item dialog, the
// sample plan and the PDF export.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { todayString } from "../../store/dates";
import { readItem, writeItem } from "../../store/storage";
import {
  barLook,
  chartProject,
  chartTask,
  dayCells,
  fitRange,
  GANTT_DAY_WIDTH,
  GANTT_SCALES,
  GANTT_SCALE_LABELS,
  initialRange,
  layoutRows,
  monthRuns,
  orphanTasks,
  pageStart,
  parseZoom,
  rangeLabel,
  scaleRange,
  shownProjects,
  stepZoom,
  taskBounds,
  todayIndex,
  todayLineLeft,
  todayScroll,
  ZOOM_KEY,
  ZOOM_MAX,
  ZOOM_MIN,
  zoomLabel,
  todayStart,
  type ChartRow,
  type ChartTask,
  type GanttScale,
  type Range,
} from "./chart";
import { exportGanttPdf } from "./exportPdf";
import { GanttItemModal } from "./GanttItemModal";
import type { ProjectValues, TaskInput, TaskValues } from "./itemForm";
import {
  addGanttProject,
  addGanttTask,
  addGanttWorkspace,
  deleteGanttProject,
  deleteGanttTask,
  deleteGanttWorkspace,
  getGanttProjects,
  getGanttTasks,
  getGanttWorkspaces,
  statusIcon,
  updateGanttProject,
  updateGanttTask,
  type GanttProject,
} from "./records";
import { seedGanttSample } from "./sample";
import "./gantt.css";

type Dialog = { mode: null } | { mode: "project"; project: GanttProject | null } | { mode: "task"; task: TaskInput | null };

interface Tip {
  task: ChartTask;
  x: number;
  y: number;
}

const SAVE_FAILED = "保存失败：本地存储不可用或已满，数据未更改";

export function GanttView() {
  const [projects, setProjects] = useState<GanttProject[]>(getGanttProjects);
  const [workspaces, setWorkspaces] = useState(getGanttWorkspaces);
  const [tasks, setTasks] = useState(getGanttTasks);
  const [workspaceFilter, setWorkspaceFilter] = useState("");
  const [scale, setScale] = useState<GanttScale>("month");
  const [range, setRange] = useState<Range>(() => initialRange(todayString()));
  const [zoom, setZoom] = useState(() => parseZoom(readItem(ZOOM_KEY)));
  const [dialog, setDialog] = useState<Dialog>({ mode: null });
  const [hoverRow, setHoverRow] = useState<string | null>(null);
  const [tip, setTip] = useState<Tip | null>(null);
  const [newWorkspace, setNewWorkspace] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);
  const fitted = useRef(false);

  const pageRef = useRef<HTMLDivElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const bodyRowRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const stripRef = useRef<HTMLDivElement>(null);
  const stripShiftRef = useRef<HTMLDivElement>(null);
  const listShiftRef = useRef<HTMLDivElement>(null);
  const stripZoomRef = useRef<HTMLDivElement>(null);
  const listZoomRef = useRef<HTMLDivElement>(null);
  const bodyZoomRef = useRef<HTMLDivElement>(null);

  const today = todayString();
  const dayWidth = GANTT_DAY_WIDTH[scale];

  const reload = useCallback(() => {
    setProjects(getGanttProjects());
    setTasks(getGanttTasks());
  }, []);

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

  useEffect(() => {
    attempt(() => seedGanttSample());
    reload();
  }, [attempt, reload]);

  const cProjects = useMemo(() => projects.map(chartProject), [projects]);
  const cTasks = useMemo(() => tasks.map(chartTask), [tasks]);
  const shown = useMemo(() => shownProjects(cProjects, workspaceFilter), [cProjects, workspaceFilter]);
  const orphans = useMemo(() => orphanTasks(cTasks, cProjects), [cTasks, cProjects]);
  const layout = useMemo(() => layoutRows(shown, cTasks, orphans), [shown, cTasks, orphans]);
  const cells = useMemo(() => dayCells(range, today), [range, today]);
  const runs = useMemo(() => monthRuns(cells), [cells]);
  const hasData = projects.length > 0 || tasks.length > 0;
  const todayAt = todayIndex(range, today);

  // The first tasks of this opening fit the range to them, once.
  useLayoutEffect(() => {
    if (fitted.current || cTasks.length === 0) return;
    fitted.current = true;
    setRange(fitRange(taskBounds(cTasks, today)));
  }, [cTasks, today]);

  useLayoutEffect(() => {
    const body = bodyRef.current;
    if (!body) return;
    const offset = todayScroll(range, todayString(), GANTT_DAY_WIDTH[scale]);
    if (offset !== null) body.scrollLeft = Math.max(0, offset);
    // Only a new first day, a new scale or the chart's first appearance moves the view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [range.rangeStart, scale, hasData]);

  // The day strip and the row list follow the chart body by a shift, not by
  // scrolling: WebKit does not repaint a clipped box scrolled from script.
  const syncScroll = useCallback(() => {
    const body = bodyRef.current;
    if (!body) return;
    if (stripShiftRef.current) stripShiftRef.current.style.transform = `translateX(${-body.scrollLeft}px)`;
    if (listShiftRef.current) listShiftRef.current.style.transform = `translateY(${-body.scrollTop}px)`;
  }, []);
  useLayoutEffect(syncScroll);

  const bounds = () => taskBounds(cTasks, todayString());

  const chooseScale = (s: GanttScale) => {
    setScale(s);
    setRange(scaleRange(s, bounds()));
  };
  const goToday = () => setRange((r) => ({ ...r, rangeStart: todayStart(scale, bounds(), todayString()) }));
  const page = (direction: 1 | -1) => setRange((r) => ({ ...r, rangeStart: pageStart(r.rangeStart, scale, direction) }));

  const changeZoom = (next: number) => {
    setZoom(next);
    // A refused write keeps the zoom for this opening only.
    writeItem(ZOOM_KEY, String(next));
  };

  const closeDialog = () => setDialog({ mode: null });

  const loadSample = () => {
    if (hasData && !window.confirm("加载示例数据将覆盖现有项目，确定继续？")) return;
    attempt(() => seedGanttSample(true));
    reload();
  };

  const addWorkspace = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
    const name = newWorkspace.trim();
    if (!name) return;
    let id = "";
    if (!attempt(() => (id = addGanttWorkspace(name).id))) return;
    setWorkspaces(getGanttWorkspaces());
    setWorkspaceFilter(id);
    setNewWorkspace("");
  };

  const removeWorkspace = () => {
    const ws = workspaces.find((w) => w.id === workspaceFilter);
    if (!ws) return;
    const doomed = getGanttProjects().filter((p) => p.workspaceId === ws.id);
    const question = `确定删除工作区「${ws.name}」？其下 ${doomed.length} 个项目及所有任务将一并删除，且不可恢复。`;
    if (!window.confirm(question)) return;
    attempt(() => {
      for (const p of doomed) deleteGanttProject(p.id);
      deleteGanttWorkspace(ws.id);
    });
    setWorkspaces(getGanttWorkspaces());
    setWorkspaceFilter("");
    reload();
  };

  const save = (values: ProjectValues | TaskValues) => {
    const ok = attempt(() => {
      if (dialog.mode === "project") {
        const v = values as ProjectValues;
        if (dialog.project) updateGanttProject(dialog.project.id, { name: v.name, color: v.color });
        else addGanttProject(v.name, v.color, workspaceFilter || undefined);
      } else if (dialog.mode === "task") {
        const v = values as TaskValues;
        const t = dialog.task;
        if (t && typeof t.id === "string" && t.id) updateGanttTask(t.id, { ...v });
        else addGanttTask(v.projectId, v.name, v.startDate, v.endDate, v.progress, v.status, v.notes);
      }
    });
    // A failed write changed nothing: the dialog stays open with what was typed.
    if (!ok) return;
    reload();
    closeDialog();
  };

  const deleteFromDialog = () => {
    const ok = attempt(() => {
      if (dialog.mode === "project" && dialog.project) deleteGanttProject(dialog.project.id);
      else if (dialog.mode === "task" && dialog.task?.id) deleteGanttTask(dialog.task.id);
    });
    if (!ok) return;
    reload();
    closeDialog();
  };

  const editing = (dialog.mode === "project" && dialog.project) || (dialog.mode === "task" && typeof dialog.task?.id === "string" && dialog.task.id);

  const exportPdf = async () => {
    if (exporting) return;
    setExporting(true);
    setTip(null);
    try {
      await exportGanttPdf({
        tasks: cTasks,
        today: todayString(),
        range,
        dayWidth,
        setRange,
        elements: () => ({
          page: pageRef.current,
          card: cardRef.current,
          bodyRow: bodyRowRef.current,
          list: listRef.current,
          body: bodyRef.current,
          strip: stripRef.current,
          zooms: [stripZoomRef.current, listZoomRef.current, bodyZoomRef.current],
          shifts: [stripShiftRef.current, listShiftRef.current],
        }),
      });
    } finally {
      setExporting(false);
    }
  };

  const stop = (e: MouseEvent) => e.stopPropagation();

  const rowButtons = (row: ChartRow) => {
    if (hoverRow !== row.key) return null;
    if (row.kind === "project") {
      const p = row.project;
      return (
        <span className="gantt-row-btns" onClick={stop} onDoubleClick={stop}>
          <button type="button" className="gantt-row-btn gantt-row-btn-add" title="在此项目下新建任务" onClick={() => setDialog({ mode: "task", task: { projectId: p.id } })}>
            +
          </button>
          <button type="button" className="gantt-row-btn" title="编辑项目" onClick={() => setDialog({ mode: "project", project: p.record })}>
            ✎
          </button>
          <button
            type="button"
            className="gantt-row-btn gantt-row-btn-danger"
            title="删除项目"
            onClick={() => {
              if (!window.confirm(`确定删除项目「${p.name}」及其所有任务？`)) return;
              attempt(() => deleteGanttProject(p.id));
              reload();
            }}
          >
            ✕
          </button>
        </span>
      );
    }
    if (row.kind === "task") {
      const t = row.task;
      return (
        <span className="gantt-row-btns" onClick={stop} onDoubleClick={stop}>
          <button type="button" className="gantt-row-btn" title="编辑任务" onClick={() => setDialog({ mode: "task", task: t.record })}>
            ✎
          </button>
          <button
            type="button"
            className="gantt-row-btn gantt-row-btn-danger"
            title="删除任务"
            onClick={() => {
              if (!window.confirm(`确定删除任务「${t.name}」？`)) return;
              attempt(() => deleteGanttTask(t.id));
              reload();
            }}
          >
            ✕
          </button>
        </span>
      );
    }
    return null;
  };

  const hoverProps = (key: string) => ({
    onMouseEnter: () => setHoverRow(key),
    onMouseLeave: () => setHoverRow((h) => (h === key ? null : h)),
  });

  const listRow = (row: ChartRow) => {
    if (row.kind === "project") {
      const p = row.project;
      return (
        <div
          key={row.key}
          className="gantt-proj-row"
          data-testid="gantt-project-row"
          {...hoverProps(row.key)}
          onClick={() => {
            attempt(() => updateGanttProject(p.id, { collapsed: !p.collapsed }));
            reload();
          }}
          onDoubleClick={() => setDialog({ mode: "project", project: p.record })}
        >
          <span className="gantt-arrow" style={{ transform: p.collapsed ? "rotate(-90deg)" : undefined }}>
            ▼
          </span>
          <span className="gantt-swatch-sm" style={{ background: p.color }} />
          <span className="gantt-row-name gantt-proj-name">{p.name}</span>
          <span className="gantt-row-count">{row.taskCount}</span>
          {rowButtons(row)}
        </div>
      );
    }
    if (row.kind === "orphans") {
      return (
        <div key={row.key} className="gantt-proj-row gantt-orphans-row">
          <span className="gantt-orphans-cell" />
          <span className="gantt-row-name gantt-orphans-name">其他任务</span>
          <span className="gantt-row-count">{row.count}</span>
        </div>
      );
    }
    const t = row.task;
    return (
      <div key={row.key} className="gantt-task-row" data-testid="gantt-task-row" {...hoverProps(row.key)} onDoubleClick={() => setDialog({ mode: "task", task: t.record })}>
        <span className="gantt-task-icon">{statusIcon(t.status)}</span>
        <span className="gantt-row-name gantt-task-name">{t.name}</span>
        {rowButtons(row)}
      </div>
    );
  };

  const bar = (row: Extract<ChartRow, { kind: "task" }>) => {
    const t = row.task;
    const look = barLook(t, row.color, range.rangeStart, dayWidth, today);
    if (!look) return null;
    return (
      <div
        className={`gantt-bar${look.overdue ? " overdue" : ""}${look.complete ? " complete" : ""}`}
        data-testid="gantt-bar"
        style={{ left: look.left, width: look.width, background: look.background, border: look.border }}
        onMouseEnter={(e) => setTip({ task: t, x: e.clientX, y: e.clientY })}
        onMouseLeave={() => setTip(null)}
        onClick={() => setDialog({ mode: "task", task: t.record })}
      >
        <div className="gantt-bar-fill" style={{ width: `${look.fillPercent}%`, background: look.fill }} />
        <div className="gantt-bar-label">
          {statusIcon(t.status)} {t.name}
          <span className="gantt-bar-pct">{Math.round(t.progress)}%</span>
        </div>
      </div>
    );
  };

  const daysWidth = range.rangeDays * dayWidth;
  const selectedWorkspace = workspaces.some((w) => w.id === workspaceFilter);

  return (
    <div className="page-container gantt-page" ref={pageRef}>
      <div className="gantt-toolbar">
        <button type="button" className="btn-secondary btn-xs" title="上一页" onClick={() => page(-1)}>
          ◀
        </button>
        <span className="gantt-range" data-testid="gantt-range">
          {rangeLabel(range)}
        </span>
        <button type="button" className="btn-secondary btn-xs" title="下一页" onClick={() => page(1)}>
          ▶
        </button>
        <button type="button" className="btn-secondary btn-xs" onClick={goToday}>
          今天
        </button>
        <select className="gantt-ws-select" aria-label="工作区" value={selectedWorkspace ? workspaceFilter : ""} onChange={(e) => setWorkspaceFilter(e.target.value)}>
          <option value="">全部</option>
          {workspaces.map((w, i) => (
            <option key={`${i}-${String(w.id)}`} value={typeof w.id === "string" ? w.id : ""}>
              {typeof w.name === "string" ? w.name : ""}
            </option>
          ))}
        </select>
        <input
          className="gantt-ws-input"
          placeholder="新工作区"
          aria-label="新工作区"
          value={newWorkspace}
          onChange={(e) => setNewWorkspace(e.target.value)}
          onKeyDown={addWorkspace}
        />
        <button
          type="button"
          className={`btn-xs ${selectedWorkspace ? "btn-danger" : "btn-secondary"}`}
          title="删除选中工作区"
          disabled={!selectedWorkspace}
          onClick={removeWorkspace}
        >
          ✕
        </button>
        <span className="gantt-sep" />
        {GANTT_SCALES.map((s) => (
          <button key={s} type="button" className={`btn-xs ${s === scale ? "btn-primary" : "btn-secondary"}`} aria-pressed={s === scale} onClick={() => chooseScale(s)}>
            {GANTT_SCALE_LABELS[s]}
          </button>
        ))}
        <span className="gantt-sep" />
        <button type="button" className="btn-secondary btn-xs" title="缩小" disabled={zoom <= ZOOM_MIN} onClick={() => changeZoom(stepZoom(zoom, -1))}>
          −
        </button>
        <button type="button" className="btn-secondary btn-xs gantt-zoom-btn" title="重置" onClick={() => changeZoom(1)}>
          {zoomLabel(zoom)}
        </button>
        <button type="button" className="btn-secondary btn-xs" title="放大" disabled={zoom >= ZOOM_MAX} onClick={() => changeZoom(stepZoom(zoom, 1))}>
          +
        </button>
        <div className="gantt-toolbar-end">
          {error ? (
            <span className="gantt-error" role="alert">
              {error}
            </span>
          ) : null}
          <button type="button" className="btn-secondary btn-xs" title="加载示例" onClick={loadSample}>
            示例
          </button>
          <button type="button" className="btn-secondary btn-xs" disabled={!hasData || exporting} onClick={() => void exportPdf()}>
            PDF
          </button>
          <button type="button" className="btn btn-xs gantt-btn-accent" onClick={() => setDialog({ mode: "project", project: null })}>
            +项目
          </button>
          <button type="button" className="btn-primary btn-xs" disabled={projects.length === 0} onClick={() => setDialog({ mode: "task", task: null })}>
            +任务
          </button>
        </div>
      </div>

      {!hasData ? (
        <div className="card gantt-empty">
          <div>暂无项目数据，创建第一个项目开始吧</div>
          <div className="gantt-empty-btns">
            <button type="button" className="btn-primary btn-sm" onClick={() => setDialog({ mode: "project", project: null })}>
              + 新建项目
            </button>
            <button type="button" className="btn-secondary btn-sm" onClick={loadSample}>
              加载示例数据
            </button>
          </div>
        </div>
      ) : (
        <div className="card gantt-card" ref={cardRef} data-testid="gantt-card">
          <div className="gantt-head">
            <div className="gantt-head-cell">任务</div>
            <div className="gantt-strip" ref={stripRef}>
              <div className="gantt-shift" ref={stripShiftRef}>
                <div className="gantt-zoom" ref={stripZoomRef} style={{ zoom }}>
                  <div className="gantt-strip-inner" style={{ width: daysWidth }}>
                    <div className="gantt-month-band">
                      {runs.map((run, i) => (
                        <div
                          key={run.key}
                          className="gantt-month"
                          style={{ left: run.start * dayWidth, width: run.days * dayWidth, background: i % 2 === 0 ? "var(--bg-card)" : "var(--bg-card-hover)" }}
                        >
                          {run.label}
                        </div>
                      ))}
                    </div>
                    <div className="gantt-day-row">
                      {cells.map((c) => (
                        <div
                          key={c.date}
                          className={`gantt-day${c.today ? " today" : ""}${c.weekend ? " weekend" : ""}${c.monthStart ? " month-start" : ""}`}
                          data-date={c.date}
                          style={{ left: c.index * dayWidth - (c.monthStart ? 2 : 0), width: dayWidth + (c.monthStart ? 2 : 0) }}
                        >
                          <span className="gantt-weekday">{c.weekday}</span>
                          <span>{c.day}</span>
                        </div>
                      ))}
                    </div>
                  </div>
                </div>
              </div>
            </div>
          </div>
          <div className="gantt-body-row" ref={bodyRowRef}>
            <div className="gantt-list" ref={listRef}>
              <div className="gantt-shift" ref={listShiftRef}>
                <div className="gantt-zoom" ref={listZoomRef} style={{ zoom }}>
                  <div style={{ minHeight: layout.contentHeight }}>{layout.rows.map(listRow)}</div>
                </div>
              </div>
            </div>
            <div className="gantt-timeline" ref={bodyRef} onScroll={syncScroll}>
              <div className="gantt-zoom" ref={bodyZoomRef} style={{ zoom }}>
                <div className="gantt-canvas" style={{ width: daysWidth, height: layout.contentHeight }}>
                  {cells.map((c) => (
                    <div
                      key={c.date}
                      className={`gantt-col${c.weekend ? " weekend" : ""}${c.monthStart ? " month-start" : ""}`}
                      style={{ left: c.index * dayWidth, width: dayWidth }}
                    />
                  ))}
                  {layout.rows.map((row) =>
                    row.kind === "task" ? (
                      <div key={row.key} className="gantt-bar-box" style={{ top: row.y }}>
                        {bar(row)}
                      </div>
                    ) : null,
                  )}
                  {todayAt !== null ? (
                    <div className="gantt-today-line" data-testid="gantt-today-line" style={{ left: todayLineLeft(todayAt, dayWidth) }}>
                      <span className="gantt-today-mark">▼</span>
                    </div>
                  ) : null}
                </div>
              </div>
            </div>
          </div>
        </div>
      )}

      <GanttItemModal
        mode={dialog.mode}
        project={dialog.mode === "project" ? dialog.project : null}
        task={dialog.mode === "task" ? dialog.task : null}
        projects={projects}
        onSave={save}
        onDelete={editing ? deleteFromDialog : undefined}
        onClose={closeDialog}
      />

      {tip
        ? createPortal(
            <div className="gantt-tip" role="tooltip" style={{ left: tip.x + 12, top: tip.y + 12 }}>
              <div className="gantt-tip-name">{tip.task.name}</div>
              <div>
                {tip.task.startText} ~ {tip.task.endText}
              </div>
              <div>
                状态: {tip.task.statusLabel} · 进度: {Math.round(tip.task.progress)}%
              </div>
              {tip.task.notes ? <div className="gantt-tip-notes">{tip.task.notes}</div> : null}
            </div>,
            document.body,
          )
        : null}
    </div>
  );
}
