// The dialog in which a Gantt project or task is created or edited. It holds
// the values being edited and hands them to its owner, which stores them.
import { useId, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { todayString } from "../../store/dates";
import {
  isStoredTask,
  modalTitle,
  projectStartValues,
  taskStartValues,
  type GanttModalMode,
  type ProjectValues,
  type TaskInput,
  type TaskValues,
} from "./itemForm";
import { useDialog } from "../../shared/ui/useDialog";
import { GANTT_PALETTE, GANTT_STATUSES, GANTT_STATUS_LABELS, type GanttProject, type GanttTaskStatus } from "./records";
import "./gantt.css";

export interface GanttItemModalProps {
  mode: GanttModalMode;
  project?: GanttProject | null;
  task?: TaskInput | null;
  projects: readonly GanttProject[];
  onSave: (values: ProjectValues | TaskValues) => void;
  onDelete?: () => void;
  onClose: () => void;
}

interface Source {
  mode: GanttModalMode;
  project: GanttProject | null | undefined;
  task: TaskInput | null | undefined;
  projects: readonly GanttProject[];
}

function startValues(s: Source): { project: ProjectValues; task: TaskValues } {
  const today = todayString();
  return { project: projectStartValues(s.project), task: taskStartValues(s.task, s.projects, today) };
}

function Field({ label, htmlFor, children }: { label: string; htmlFor?: string; children: ReactNode }) {
  return (
    <div className="gantt-field">
      <label className="gantt-field-label" htmlFor={htmlFor}>
        {label}
      </label>
      {children}
    </div>
  );
}

export function GanttItemModal({ mode, project, task, projects, onSave, onDelete, onClose }: GanttItemModalProps) {
  const id = useId();
  const [source, setSource] = useState<Source>({ mode, project, task, projects });
  const [values, setValues] = useState(() => startValues(source));
  const shown = mode === "project" || mode === "task";
  const dialog = useDialog<HTMLFormElement>(onClose, shown);
  // A new opening (or other record) starts from its own values, never a mix.
  if (source.mode !== mode || source.project !== project || source.task !== task || source.projects !== projects) {
    const next = { mode, project, task, projects };
    setSource(next);
    setValues(startValues(next));
  }
  if (!shown) return null;

  const editing = mode === "project" ? !!project : isStoredTask(task);
  const { title, action } = modalTitle(mode, editing);
  const p = values.project;
  const t = values.task;
  const setProject = (patch: Partial<ProjectValues>) =>
    setValues((v) => ({ ...v, project: { ...v.project, ...patch } }));
  const setTask = (patch: Partial<TaskValues>) => setValues((v) => ({ ...v, task: { ...v.task, ...patch } }));
  const knownProject = projects.some((x) => x.id === t.projectId);

  const panel = (
    <div className="modal-container" role="presentation" onClick={onClose}>
      {/* A form, so that Enter in a field presses the primary button. */}
      <form
        ref={dialog.ref}
        tabIndex={-1}
        onKeyDown={dialog.onKeyDown}
        onSubmit={(e) => {
          e.preventDefault();
          onSave(mode === "project" ? { ...p } : { ...t });
        }}
        className="modal-panel gantt-modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal-hd">
          <span id={`${id}-title`}>{title}</span>
          <button type="button" className="modal-close" aria-label="关闭" onClick={onClose}>
            ✕
          </button>
        </div>

        {mode === "project" ? (
          <>
            <Field label="项目名称" htmlFor={`${id}-name`}>
              <input
                id={`${id}-name`}
                data-autofocus=""
                className="f-input"
                type="text"
                value={p.name}
                onChange={(e) => setProject({ name: e.target.value })}
              />
            </Field>
            <Field label="颜色">
              <div className="gantt-swatches" role="group" aria-label="颜色">
                {GANTT_PALETTE.map((c) => (
                  <button
                    key={c}
                    type="button"
                    className="gantt-swatch"
                    aria-label={c}
                    aria-pressed={p.color === c}
                    style={{ background: c, borderColor: p.color === c ? "var(--text-primary)" : "transparent" }}
                    onClick={() => setProject({ color: c })}
                  />
                ))}
              </div>
            </Field>
          </>
        ) : (
          <>
            <Field label="所属项目" htmlFor={`${id}-project`}>
              <select
                id={`${id}-project`}
                className="f-input"
                value={t.projectId}
                onChange={(e) => setTask({ projectId: e.target.value })}
              >
                {!knownProject ? (
                  <option value={t.projectId}>{t.projectId ? "（项目已删除）" : "（无项目）"}</option>
                ) : null}
                {projects.map((x, i) => (
                  <option key={`${i}-${String(x.id)}`} value={typeof x.id === "string" ? x.id : ""}>
                    {typeof x.name === "string" ? x.name : ""}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="任务名称" htmlFor={`${id}-name`}>
              <input
                id={`${id}-name`}
                data-autofocus=""
                className="f-input"
                type="text"
                value={t.name}
                onChange={(e) => setTask({ name: e.target.value })}
              />
            </Field>
            <div className="gantt-field-row">
              <Field label="开始日期" htmlFor={`${id}-start`}>
                <input
                  id={`${id}-start`}
                  className="f-input"
                  type="date"
                  value={t.startDate}
                  onChange={(e) => setTask({ startDate: e.target.value })}
                />
              </Field>
              <Field label="截止日期" htmlFor={`${id}-end`}>
                <input
                  id={`${id}-end`}
                  className="f-input"
                  type="date"
                  value={t.endDate}
                  onChange={(e) => setTask({ endDate: e.target.value })}
                />
              </Field>
            </div>
            <Field label={`进度: ${t.progress}%`} htmlFor={`${id}-progress`}>
              <input
                id={`${id}-progress`}
                className="gantt-slider"
                type="range"
                min={0}
                max={100}
                step={5}
                value={t.progress}
                onChange={(e) => setTask({ progress: Number(e.target.value) })}
              />
            </Field>
            <Field label="状态" htmlFor={`${id}-status`}>
              <select
                id={`${id}-status`}
                className="f-input"
                value={t.status}
                onChange={(e) => setTask({ status: e.target.value as GanttTaskStatus })}
              >
                {GANTT_STATUSES.map((s) => (
                  <option key={s} value={s}>
                    {GANTT_STATUS_LABELS[s]}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="备注" htmlFor={`${id}-notes`}>
              <textarea
                id={`${id}-notes`}
                className="f-input gantt-notes"
                rows={2}
                value={t.notes}
                onChange={(e) => setTask({ notes: e.target.value })}
              />
            </Field>
          </>
        )}

        <div className="modal-ft">
          {onDelete ? (
            <button type="button" className="btn-danger btn-sm gantt-modal-delete" onClick={onDelete}>
              删除
            </button>
          ) : null}
          <button type="button" className="btn-secondary btn-sm" onClick={onClose}>
            取消
          </button>
          <button type="submit" className="btn-primary btn-sm">
            {action}
          </button>
        </div>
      </form>
    </div>
  );
  return createPortal(panel, document.body);
}
