import { useEffect, useMemo, useRef, useState } from "react";
import "./entries.css";
import { useAppStore } from "../../store/appStore";
import { formatDayLabel } from "../../store/dates";
import {
  CATEGORY_COLORS,
  CATEGORY_LABELS,
  type Entry,
  type EntryCategory,
  type EntryPriority,
} from "../../store/types";
import { MiniCalendar } from "../../shared/ui/MiniCalendar";
import { confirmAction } from "../../shared/ui/ConfirmDialog";
import { CategoryChips } from "../../shared/ui/CategoryChips";
import { MarkdownView } from "../../shared/ui/MarkdownView";
import { TagPicker } from "../../shared/ui/TagPicker";
import { NEUTRAL_TAG_COLOR, safeColor, validTags } from "../../shared/lib/safeValues";
import { contentKeys, rowKeys } from "../../shared/lib/formKeys";
import { dotColor, excerpt, completionColor } from "./timeline";
import { ProgressPresets } from "../../shared/ui/ProgressPresets";
import { CancelSave } from "./CancelSave";
import { placementStyle, usePopoverPlacement } from "../../shared/ui/usePopoverPlacement";
import { useGestureValue } from "./useGestureValue";

const IMPORTANT_CHIP = { background: "rgba(245,158,11,0.12)", color: "#d97706", borderColor: "rgba(245,158,11,0.25)" };

interface Props {
  entry: Entry;
  showLine?: boolean;
}

interface Draft {
  content: string;
  heading: string;
  category: EntryCategory;
  priority: EntryPriority;
  dueDate: string;
  tags: string[];
}

const draftOf = (entry: Entry): Draft => ({
  content: entry.content,
  heading: entry.heading ?? "",
  category: entry.category,
  priority: entry.priority,
  dueDate: entry.dueDate ?? "",
  tags: [...entry.tags],
});

const sameDraft = (a: Draft, b: Draft) =>
  a.content === b.content &&
  a.heading === b.heading &&
  a.category === b.category &&
  a.priority === b.priority &&
  a.dueDate === b.dueDate &&
  a.tags.length === b.tags.length &&
  a.tags.every((t, i) => t === b.tags[i]);

export function TimelineItem({ entry, showLine = false }: Props) {
  const storeTags = useAppStore((s) => s.tags);
  const updateEntry = useAppStore((s) => s.updateEntry);
  const deleteEntry = useAppStore((s) => s.deleteEntry);
  const setEntryProgress = useAppStore((s) => s.setEntryProgress);

  const [expanded, setExpanded] = useState(false);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [preview, setPreview] = useState(false);
  const [calendarOpen, setCalendarOpen] = useState(false);
  const dueRef = useRef<HTMLDivElement>(null);
  const dueButtonRef = useRef<HTMLButtonElement>(null);
  const calendarRef = useRef<HTMLDivElement>(null);
  // The editor hands the focus back to the card's 编辑 once it has closed.
  const editButtonRef = useRef<HTMLButtonElement>(null);
  const refocus = useRef(false);
  useEffect(() => {
    if (draft || !refocus.current) return;
    refocus.current = false;
    editButtonRef.current?.focus();
  }, [draft]);
  const calendarPlacement = usePopoverPlacement(calendarOpen, dueRef, calendarRef, 260);

  const tagById = useMemo(() => new Map(validTags(storeTags).map((t) => [t.id, t])), [storeTags]);
  const cardTags = entry.tags.flatMap((id) => tagById.get(id) ?? []);
  const colors = CATEGORY_COLORS[entry.category];
  const progress = entry.progress;

  const startEditing = () => {
    setDraft(draftOf(entry));
    setPreview(false);
    setCalendarOpen(false);
  };
  const closeEditor = () => {
    refocus.current = true;
    setDraft(null);
  };
  // Escape is easily pressed: a change is dropped only when the user says so.
  const leaveEditor = () => {
    if (!draft || sameDraft(draft, draftOf(entry))) closeEditor();
    else void confirmAction("放弃未保存的修改？", { danger: true }).then((ok) => ok && closeEditor());
  };
  const closeCalendar = () => {
    setCalendarOpen(false);
    dueButtonRef.current?.focus();
  };

  const edit = (changes: Partial<Draft>) => setDraft((d) => (d ? { ...d, ...changes } : d));

  const saving = useRef(false);
  const save = async () => {
    if (!draft || saving.current) return;
    const content = draft.content.trim();
    // An empty text would lose the other fields the user changed: keep the editor open instead.
    if (!content) return;
    const heading = draft.heading.trim();
    saving.current = true;
    const stored = await updateEntry(entry.id, {
      content,
      heading: heading || undefined,
      category: draft.category,
      priority: draft.priority,
      dueDate: draft.dueDate || undefined,
      tags: draft.tags,
    });
    saving.current = false;
    // A change that storage refused keeps the editor and what was typed; the
    // editor closes once the change is kept.
    if (stored) closeEditor();
  };

  const progressBox = <ProgressBox id={entry.id} progress={progress} setProgress={setEntryProgress} />;

  if (draft) {
    const important = draft.priority === "important";
    const canSave = draft.content.trim() !== "";
    // As in the quick entry: Ctrl+Enter saves, Escape closes the date popover or else leaves.
    const keys = contentKeys(
      () => void save(),
      () => (calendarOpen ? closeCalendar() : leaveEditor()),
    );
    return (
      <div
        className="tl-item"
        onKeyDown={keys}
        style={{
          flexDirection: "column",
          alignItems: "stretch",
          gap: 12,
          padding: 16,
          cursor: "default",
          borderLeft: `3px solid ${CATEGORY_COLORS[draft.category].dot}`,
        }}
      >
        <CategoryChips
          className="flex flex-wrap gap-[6px]"
          value={draft.category}
          onChange={(category) => edit({ category })}
        />
        <div className="flex items-center gap-2">
          <input
            className="f-input flex-1"
            placeholder="小标题（可选）"
            aria-label="小标题"
            value={draft.heading}
            onChange={(e) => edit({ heading: e.target.value })}
          />
          <button
            type="button"
            className="chip"
            aria-pressed={important}
            style={{ flexShrink: 0, ...(important ? IMPORTANT_CHIP : {}) }}
            onClick={() => edit({ priority: important ? "normal" : "important" })}
          >
            {important ? "重要" : "普通"}
          </button>
          <div ref={dueRef} className="relative shrink-0">
            <span className="chip" style={{ display: "inline-flex", alignItems: "center", padding: 0 }}>
              <button
                ref={dueButtonRef}
                type="button"
                className="px-[10px] py-[3px]"
                aria-expanded={calendarOpen}
                aria-label={draft.dueDate ? `截止日期 ${formatDayLabel(draft.dueDate)}` : "截止日期"}
                onClick={() => setCalendarOpen((o) => !o)}
              >
                {draft.dueDate ? formatDayLabel(draft.dueDate) : "截止日期"}
              </button>
              {draft.dueDate && (
                <button
                  type="button"
                  className="ml-1 pr-[10px] text-[var(--text-muted)]"
                  aria-label="清除截止日期"
                  onClick={() => edit({ dueDate: "" })}
                >
                  ✕
                </button>
              )}
            </span>
            {calendarOpen && (
              <div
                ref={calendarRef}
                role="dialog"
                aria-label="选择截止日期"
                style={placementStyle(calendarPlacement)}
                className="absolute z-30 rounded-[12px] border border-[var(--border-default)] bg-[var(--bg-panel)] p-2 shadow-[var(--shadow-lg)]"
              >
                <MiniCalendar
                  variant="popover"
                  selectedDate={draft.dueDate || undefined}
                  onSelectDate={(date) => {
                    edit({ dueDate: date });
                    setCalendarOpen(false);
                  }}
                />
              </div>
            )}
          </div>
        </div>
        <div className="flex items-center gap-2">
          <span className="text-[11px] font-medium text-[var(--text-muted)]">内容</span>
          <button
            type="button"
            className="chip"
            aria-pressed={preview}
            style={
              preview
                ? { background: "var(--accent-soft)", color: "var(--accent)", borderColor: "var(--border-accent)" }
                : undefined
            }
            onClick={() => setPreview((p) => !p)}
          >
            {preview ? "编辑" : "预览"}
          </button>
        </div>
        {preview ? (
          <div className="f-input" style={{ minHeight: 80 }} aria-label="预览">
            {draft.content.trim() ? (
              <MarkdownView content={draft.content} style={{ fontSize: 13 }} />
            ) : (
              <span className="text-[13px] text-[var(--text-muted)] italic">暂无内容</span>
            )}
          </div>
        ) : (
          <textarea
            className="f-textarea"
            rows={4}
            autoFocus
            placeholder="记录工作内容..."
            aria-label="内容"
            value={draft.content}
            onChange={(e) => edit({ content: e.target.value })}
          />
        )}
        <div className="flex items-center gap-2">
          <span className="text-[11px] font-medium text-[var(--text-muted)]">标签</span>
          <TagPicker selected={draft.tags} onChange={(tags) => edit({ tags })} />
        </div>
        {progressBox}
        <div className="flex justify-end gap-2 border-t border-[var(--border-subtle)] pt-2">
          <CancelSave onCancel={closeEditor} onSave={() => void save()} canSave={canSave} why="内容不能为空" />
        </div>
      </div>
    );
  }

  const ex = excerpt(entry.content, entry.heading);
  return (
    <div className="tl-item" style={{ borderLeft: `3px solid ${colors.dot}` }} data-entry-id={entry.id}>
      <div className="tl-dot-box">
        <div className="tl-dot" style={{ background: dotColor(entry.category, progress) }} />
        {showLine && <div className="tl-line" />}
      </div>
      <div
        className="tl-body"
        role="button"
        aria-label="条目全文"
        tabIndex={0}
        aria-expanded={expanded}
        onClick={() => setExpanded((x) => !x)}
        onKeyDown={rowKeys(() => setExpanded((x) => !x))}
      >
        <div className="tl-title">
          {entry.priority === "important" && (
            <span className="badge-sm badge-important" style={{ marginRight: 6 }}>
              高优
            </span>
          )}
          {entry.heading}
        </div>
        {expanded ? (
          <MarkdownView
            content={entry.content}
            style={{ margin: "8px 0", fontSize: 13, lineHeight: 1.8, whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}
          />
        ) : (
          <div className="tl-desc">{ex.text}</div>
        )}
        {expanded ? (
          <div className="mt-1 text-[11px] text-[var(--text-tertiary)]">点击收起</div>
        ) : (
          ex.long && <div className="mt-1 text-[11px] text-[var(--accent)]">点击查看全文</div>
        )}
        <div className="tl-meta">
          {cardTags.map((t) => {
            const color = safeColor(t.color, NEUTRAL_TAG_COLOR);
            return (
              <span key={t.id} className="tag" style={{ background: `${color}18`, color }}>
                {String(t.name ?? "")}
              </span>
            );
          })}
          <span className="badge-sm" style={{ background: colors.bg, color: colors.text }}>
            {CATEGORY_LABELS[entry.category]}
          </span>
          <span className="tl-prog">
            <span className="tl-prog-bar">
              <span
                className="tl-prog-fill"
                style={{ display: "block", width: `${progress}%`, background: completionColor(progress) }}
              />
            </span>
            {progress}%
          </span>
          <span className="flex-1" />
          <button ref={editButtonRef} type="button" className="btn btn-ghost btn-xs" onClick={startEditing}>
            编辑
          </button>
          <button
            type="button"
            className="btn btn-danger btn-xs"
            onClick={() => {
              void confirmAction("确定删除？", { danger: true }).then((ok) => ok && deleteEntry(entry.id));
            }}
          >
            删除
          </button>
        </div>
      </div>
    </div>
  );
}

// The editor's progress: slider steps show at once and are stored once, when
// the drag ends; the presets store at once.
function ProgressBox({
  id,
  progress: stored,
  setProgress,
}: {
  id: string;
  progress: number;
  setProgress: (id: string, value: number) => Promise<boolean>;
}) {
  const gesture = useGestureValue(stored, (v) => setProgress(id, v));
  const progress = gesture.value;
  return (
    <div className="rounded-[8px] bg-[var(--bg-input)] p-3">
      <div className="mb-2 flex items-center justify-between">
        <span className="text-[11px] text-[var(--text-secondary)]">进度</span>
        <span
          className="font-[family-name:var(--font-mono)] text-[12px] font-bold"
          style={{ color: completionColor(progress) }}
        >
          {progress}%
        </span>
      </div>
      <input
        type="range"
        min={0}
        max={100}
        step={5}
        value={progress}
        aria-label="进度"
        ref={gesture.ref}
        onChange={(e) => {
          // The step shows at once; the change event that ends the gesture stores it.
          if (e.nativeEvent.type !== "change") gesture.onStep(Math.round(Number(e.target.value)));
        }}
        className="h-[6px] w-full cursor-pointer appearance-none rounded-[3px] outline-none [&::-webkit-slider-thumb]:h-[14px] [&::-webkit-slider-thumb]:w-[14px] [&::-webkit-slider-thumb]:appearance-none [&::-webkit-slider-thumb]:rounded-full [&::-webkit-slider-thumb]:border-2 [&::-webkit-slider-thumb]:border-[var(--bg-panel)] [&::-webkit-slider-thumb]:bg-[var(--accent)] [&::-webkit-slider-thumb]:shadow-[var(--shadow-sm)]"
        style={{
          background: `linear-gradient(to right, var(--accent) 0%, var(--accent) ${progress}%, var(--bg-card) ${progress}%, var(--bg-card) 100%)`,
        }}
      />
      <ProgressPresets
        value={progress}
        onPick={(p) => void setProgress(id, p)}
        style={{ marginTop: 8, display: "flex", gap: 4 }}
      />
    </div>
  );
}
