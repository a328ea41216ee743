// The planner's toolbar: paging, workspaces, scale, zoom, and the buttons that
// load the sample, export the PDF and create projects and tasks.
import { useState, type KeyboardEvent } from "react";
import {
  GANTT_SCALES,
  GANTT_SCALE_LABELS,
  rangeLabel,
  stepZoom,
  ZOOM_MAX,
  ZOOM_MIN,
  zoomLabel,
  type GanttScale,
  type Range,
} from "./chart";
import type { GanttDialog } from "./itemForm";
import type { GanttWorkspace } from "./records";

interface Props {
  range: Range;
  onPage: (direction: 1 | -1) => void;
  onToday: () => void;
  workspaces: readonly GanttWorkspace[];
  workspace: string;
  onWorkspace: (id: string) => void;
  // False when the workspace could not be stored; the typed name then stays.
  onAddWorkspace: (name: string) => Promise<boolean>;
  onRemoveWorkspace: () => void;
  scale: GanttScale;
  onScale: (scale: GanttScale) => void;
  zoom: number;
  onZoom: (zoom: number) => void;
  error: string | null;
  notice: { ok: boolean; text: string } | null;
  hasData: boolean;
  canAddTask: boolean;
  exporting: boolean;
  onSample: () => void;
  onExport: () => void;
  onOpen: (dialog: GanttDialog) => void;
}

function WorkspaceControls({
  workspaces,
  workspace,
  onWorkspace,
  onAddWorkspace,
  onRemoveWorkspace,
}: Pick<Props, "workspaces" | "workspace" | "onWorkspace" | "onAddWorkspace" | "onRemoveWorkspace">) {
  const [newWorkspace, setNewWorkspace] = useState("");
  const selected = workspaces.some((w) => w.id === workspace);

  const add = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
    const name = newWorkspace.trim();
    if (name) void onAddWorkspace(name).then((added) => added && setNewWorkspace(""));
  };

  return (
    <>
      <select
        className="gantt-ws-select"
        aria-label="工作区"
        value={selected ? workspace : ""}
        onChange={(e) => onWorkspace(e.target.value)}
      >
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
        onKeyDown={add}
      />
      <button
        type="button"
        className={`btn-xs ${selected ? "btn-danger" : "btn-secondary"}`}
        title="删除选中工作区"
        disabled={!selected}
        onClick={onRemoveWorkspace}
      >
        ✕
      </button>
    </>
  );
}

export function GanttToolbar(props: Props) {
  const {
    range,
    onPage,
    onToday,
    scale,
    onScale,
    zoom,
    onZoom,
    error,
    notice,
    hasData,
    canAddTask,
    exporting,
    onSample,
    onExport,
    onOpen,
  } = props;
  return (
    <div className="gantt-toolbar">
      <button type="button" className="btn-secondary btn-xs" title="上一页" onClick={() => onPage(-1)}>
        ◀
      </button>
      <span className="gantt-range" data-testid="gantt-range">
        {rangeLabel(range)}
      </span>
      <button type="button" className="btn-secondary btn-xs" title="下一页" onClick={() => onPage(1)}>
        ▶
      </button>
      <button type="button" className="btn-secondary btn-xs" onClick={onToday}>
        今天
      </button>
      <WorkspaceControls {...props} />
      <span className="gantt-sep" />
      {GANTT_SCALES.map((s) => (
        <button
          key={s}
          type="button"
          className={`btn-xs ${s === scale ? "btn-primary" : "btn-secondary"}`}
          aria-pressed={s === scale}
          onClick={() => onScale(s)}
        >
          {GANTT_SCALE_LABELS[s]}
        </button>
      ))}
      <span className="gantt-sep" />
      <button
        type="button"
        className="btn-secondary btn-xs"
        title="缩小"
        disabled={zoom <= ZOOM_MIN}
        onClick={() => onZoom(stepZoom(zoom, -1))}
      >
        −
      </button>
      <button type="button" className="btn-secondary btn-xs gantt-zoom-btn" title="重置" onClick={() => onZoom(1)}>
        {zoomLabel(zoom)}
      </button>
      <button
        type="button"
        className="btn-secondary btn-xs"
        title="放大"
        disabled={zoom >= ZOOM_MAX}
        onClick={() => onZoom(stepZoom(zoom, 1))}
      >
        +
      </button>
      <div className="gantt-toolbar-end">
        {error ? (
          <span className="gantt-error" role="alert">
            {error}
          </span>
        ) : null}
        {notice ? (
          <span
            className={notice.ok ? "gantt-notice" : "gantt-error"}
            role={notice.ok ? "status" : "alert"}
            title={notice.text}
          >
            {notice.text}
          </span>
        ) : null}
        <button type="button" className="btn-secondary btn-xs" title="加载示例" onClick={onSample}>
          示例
        </button>
        <button type="button" className="btn-secondary btn-xs" disabled={!hasData || exporting} onClick={onExport}>
          {exporting ? "生成中…" : "PDF"}
        </button>
        <button
          type="button"
          className="btn btn-xs gantt-btn-accent"
          onClick={() => onOpen({ mode: "project", project: null })}
        >
          +项目
        </button>
        <button
          type="button"
          className="btn-primary btn-xs"
          disabled={!canAddTask}
          onClick={() => onOpen({ mode: "task", task: null })}
        >
          +任务
        </button>
      </div>
    </div>
  );
}
