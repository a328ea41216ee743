// The row list left of the chart: projects with their tasks, the orphan
// tasks' heading, and the buttons of the row under the pointer.
import { useState, type FocusEvent, type MouseEvent } from "react";
import type { ChartProject, ChartRow, ChartTask } from "./chart";
import type { GanttDialog } from "./itemForm";
import { statusIcon } from "./records";
import { rowKeys } from "../../shared/lib/formKeys";
import { DIALOG } from "../../shared/ui/useDialog";

export interface RowActions {
  open: (dialog: GanttDialog) => void;
  toggleProject: (project: ChartProject) => void;
  deleteProject: (project: ChartProject) => void;
  deleteTask: (task: ChartTask) => void;
}

const stop = (e: MouseEvent) => e.stopPropagation();

// Whether the focus came from the keyboard (or a dialog handing it back), not a click.
function byKeyboard(el: Element): boolean {
  try {
    return el.matches(":focus-visible");
  } catch {
    return true;
  }
}

function EditDelete({ what, onEdit, onDelete }: { what: string; onEdit: () => void; onDelete: () => void }) {
  return (
    <>
      <button type="button" className="gantt-row-btn" title={`编辑${what}`} aria-label={`编辑${what}`} onClick={onEdit}>
        ✎
      </button>
      <button
        type="button"
        className="gantt-row-btn gantt-row-btn-danger"
        title={`删除${what}`}
        aria-label={`删除${what}`}
        onClick={onDelete}
      >
        ✕
      </button>
    </>
  );
}

function RowButtons({ row, actions }: { row: ChartRow; actions: RowActions }) {
  if (row.kind === "project") {
    const p = row.project;
    return (
      <span className="gantt-row-btns" onClick={stop} onDoubleClick={stop}>
        <button
          type="button"
          className="gantt-row-btn gantt-row-btn-add"
          title="在此项目下新建任务"
          aria-label="在此项目下新建任务"
          onClick={() => actions.open({ mode: "task", task: { projectId: p.id } })}
        >
          +
        </button>
        <EditDelete
          what="项目"
          onEdit={() => actions.open({ mode: "project", project: p.record })}
          onDelete={() => actions.deleteProject(p)}
        />
      </span>
    );
  }
  if (row.kind === "task") {
    const t = row.task;
    return (
      <span className="gantt-row-btns" onClick={stop} onDoubleClick={stop}>
        <EditDelete
          what="任务"
          onEdit={() => actions.open({ mode: "task", task: t.record })}
          onDelete={() => actions.deleteTask(t)}
        />
      </span>
    );
  }
  return null;
}

export function GanttRowList({ rows, actions }: { rows: readonly ChartRow[]; actions: RowActions }) {
  const [hoverRow, setHoverRow] = useState<string | null>(null);
  // The row that holds the focus shows its buttons as well, so Tab reaches them.
  const [focusRow, setFocusRow] = useState<string | null>(null);

  // A row is a button: Enter or Space does what activate does, and its buttons
  // show under the pointer or the keyboard's focus.
  const rowProps = ({ key, y }: ChartRow, activate: () => void) => ({
    "data-row-y": y,
    role: "button",
    tabIndex: 0,
    onKeyDown: rowKeys(activate),
    onMouseEnter: () => setHoverRow(key),
    onMouseLeave: () => setHoverRow((h) => (h === key ? null : h)),
    // Keyboard focus only: a click leaves the buttons to the pointer, as before.
    onFocus: (e: FocusEvent<HTMLElement>) => {
      if (byKeyboard(e.target)) setFocusRow(key);
    },
    onBlur: (e: FocusEvent<HTMLElement>) => {
      const next = e.relatedTarget;
      // A dialog opened from the row's buttons gives the focus back to them when it closes.
      if (!next || e.currentTarget.contains(next) || next.closest(DIALOG)) return;
      setFocusRow((f) => (f === key ? null : f));
    },
  });
  // A dialog opened by the pointer takes the hover buttons, and the hint under the pointer, away with it.
  const rowActions: RowActions = {
    ...actions,
    open: (dialog) => {
      setHoverRow(null);
      actions.open(dialog);
    },
  };
  const buttons = (row: ChartRow) =>
    hoverRow === row.key || focusRow === row.key ? <RowButtons row={row} actions={rowActions} /> : null;

  return rows.map((row) => {
    if (row.kind === "project") {
      const p = row.project;
      return (
        <div
          key={row.key}
          className="gantt-proj-row"
          data-testid="gantt-project-row"
          aria-expanded={!p.collapsed}
          {...rowProps(row, () => actions.toggleProject(p))}
          onClick={() => actions.toggleProject(p)}
          onDoubleClick={() => actions.open({ mode: "project", project: p.record })}
        >
          <span className="gantt-arrow" style={{ transform: p.collapsed ? "rotate(-90deg)" : undefined }}>
            ▼
          </span>
          <span className="gantt-swatch-sm" style={{ background: p.color }} />
          <span className="gantt-row-name gantt-proj-name">{p.name}</span>
          <span className="gantt-row-count">{row.taskCount}</span>
          {buttons(row)}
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
      <div
        key={row.key}
        className="gantt-task-row"
        data-testid="gantt-task-row"
        {...rowProps(row, () => actions.open({ mode: "task", task: t.record }))}
        onDoubleClick={() => actions.open({ mode: "task", task: t.record })}
      >
        <span className="gantt-task-icon">{statusIcon(t.status)}</span>
        <span className="gantt-row-name gantt-task-name">{t.name}</span>
        {buttons(row)}
      </div>
    );
  });
}
