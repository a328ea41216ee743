import { useEffect, useRef, useState } from "react";
import type { MouseEvent as ReactMouseEvent } from "react";
import { useAppStore } from "../../store/appStore";
import { todayString } from "../../store/dates";
import { CATEGORY_LABELS } from "../../store/types";
import type { EntryCategory, EntryPriority } from "../../store/types";
import { MarkdownView } from "../../shared/ui/MarkdownView";
import { TagPicker } from "../../shared/ui/TagPicker";
import { CategoryChips } from "../../shared/ui/CategoryChips";
import { CloseIcon } from "../../shared/ui/icons";
import { confirmAction } from "../../shared/ui/ConfirmDialog";
import { useDialog } from "../../shared/ui/useDialog";
import { ProgressPicker } from "./ProgressPicker";
import { useOutsideClick } from "./layerClick";
import { addEntryArgs, canSave, contentKeys, contentTemplate, resizeStart, resizedSize } from "./quickEntryForm";

const IMPORTANT_STYLE = { background: "rgba(245,158,11,0.12)", color: "#d97706", borderColor: "rgba(245,158,11,0.25)" };

// Shown while the store's quick-entry flag is set; each opening mounts a fresh form.
export function QuickEntryModal() {
  const open = useAppStore((s) => s.quickEntryOpen);
  return open ? <QuickEntryDialog /> : null;
}

interface Gesture {
  active: boolean;
  x: number;
  y: number;
  a: number;
  b: number;
}
const idle: Gesture = { active: false, x: 0, y: 0, a: 0, b: 0 };

function QuickEntryDialog() {
  const setQuickEntryOpen = useAppStore((s) => s.setQuickEntryOpen);
  const addEntry = useAppStore((s) => s.addEntry);
  const saveError = useAppStore((s) => s.saveError);

  const [template] = useState(() => contentTemplate(new Date()));
  const [content, setContent] = useState(template);
  const [heading, setHeading] = useState("");
  const [tags, setTags] = useState<string[]>([]);
  const [category, setCategory] = useState<EntryCategory>("progress");
  const [priority, setPriority] = useState<EntryPriority>("normal");
  const [progress, setProgress] = useState(0);
  const [dueDate, setDueDate] = useState("");
  const [preview, setPreview] = useState(false);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [refused, setRefused] = useState(false);

  const drag = useRef<Gesture>(idle);
  const resize = useRef<Gesture>(idle);
  const panelRef = useRef<HTMLDivElement>(null);
  const textRef = useRef<HTMLTextAreaElement>(null);

  const close = () => setQuickEntryOpen(false);
  // Escape, a click beside the dialog and × are easily made by mistake: typed text
  // goes only when the user says so. 取消 and a save close at once.
  const asking = useRef(false);
  const leave = () => {
    const typed = (content.trim() !== "" && content !== template) || heading.trim() !== "";
    if (!typed) return close();
    if (asking.current) return;
    asking.current = true;
    void confirmAction("放弃已输入的内容？", { danger: true }).then((ok) => {
      asking.current = false;
      if (ok) close();
    });
  };
  // Focus goes in, stays in, and goes back to what opened the dialog.
  const dialog = useDialog(leave);
  const dialogRef = dialog.ref;
  const outside = useOutsideClick(dialogRef, leave);

  useEffect(() => {
    const t = window.setTimeout(() => textRef.current?.focus(), 50);
    return () => window.clearTimeout(t);
  }, []);

  useEffect(() => {
    const move = (e: MouseEvent) => {
      const d = drag.current;
      if (d.active) setOffset({ x: d.a + e.clientX - d.x, y: d.b + e.clientY - d.y });
      const r = resize.current;
      if (r.active) setSize(resizedSize({ width: r.a, height: r.b }, e.clientX - r.x, e.clientY - r.y));
    };
    const up = () => {
      drag.current = idle;
      resize.current = idle;
    };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", up);
    return () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", up);
    };
  }, []);

  const startDrag = (e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    drag.current = { active: true, x: e.clientX, y: e.clientY, a: offset.x, b: offset.y };
  };
  const startResize = (e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const rect = panelRef.current?.getBoundingClientRect();
    const start = resizeStart(rect ? { width: rect.width, height: rect.height } : null, size);
    resize.current = { active: true, x: e.clientX, y: e.clientY, a: start.width, b: start.height };
  };

  const savable = canSave(content);
  // One save at a time: a second Ctrl+Enter while storage answers adds nothing.
  const saving = useRef(false);
  const save = async () => {
    if (!savable || saving.current) return;
    saving.current = true;
    // A save that storage refused keeps the dialog and what was typed; the
    // dialog closes once the entry is kept.
    const stored = await addEntry(...addEntryArgs({ content, heading, tags, category, priority, progress, dueDate }));
    saving.current = false;
    if (!stored) {
      setRefused(true);
      return;
    }
    close();
  };

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center" {...outside} data-testid="quick-entry-layer">
      <div className="modal-overlay animate-fadeIn absolute inset-0" />
      {/* The offset moves a wrapper, so the panel's own entrance animation cannot override it. */}
      <div
        ref={dialogRef}
        role="dialog"
        aria-label="快捷录入"
        aria-modal="true"
        tabIndex={-1}
        onKeyDown={dialog.onKeyDown}
        className="relative"
        style={{ transform: `translate(${offset.x}px, ${offset.y}px)` }}
      >
        <div
          ref={panelRef}
          className="modal animate-slideUp"
          style={{
            ...(size.width > 0 ? { width: size.width, maxWidth: "none" } : {}),
            ...(size.height > 0 ? { maxHeight: size.height } : {}),
          }}
        >
          <div className="modal-hd select-none" style={{ cursor: "move" }} onMouseDown={startDrag}>
            <span>快捷录入</span>
            <div className="flex items-center gap-[8px]">
              <button type="button" className={preview ? "chip sel" : "chip"} onClick={() => setPreview((p) => !p)}>
                {preview ? "编辑" : "预览"}
              </button>
              <button type="button" className="modal-close" aria-label="关闭" onClick={leave}>
                <CloseIcon />
              </button>
            </div>
          </div>

          <div className="flex flex-wrap gap-[24px]">
            <div className="fg">
              <label>分类</label>
              <CategoryChips value={category} onChange={setCategory} />
            </div>
            <div className="fg">
              <label>优先级</label>
              <div className="chips" role="radiogroup" aria-label="优先级">
                {(["normal", "important"] as const).map((p) => (
                  <button
                    key={p}
                    type="button"
                    role="radio"
                    aria-checked={priority === p}
                    className={priority === p ? "chip sel" : "chip"}
                    style={priority === p && p === "important" ? IMPORTANT_STYLE : undefined}
                    onClick={() => setPriority(p)}
                  >
                    {p === "normal" ? "普通" : "重要"}
                  </button>
                ))}
              </div>
            </div>
          </div>

          <div className="fg">
            <label htmlFor="qe-content">内容</label>
            {preview ? (
              content.trim() !== "" ? (
                <MarkdownView
                  content={content}
                  style={{
                    padding: "10px 12px",
                    background: "var(--bg-card)",
                    borderRadius: "var(--radius-sm)",
                    border: "1px solid var(--border-default)",
                    minHeight: 80,
                    fontSize: 13,
                  }}
                />
              ) : (
                <div className="italic text-[var(--text-muted)]" style={{ fontSize: 13 }}>
                  输入内容后在此预览
                </div>
              )
            ) : (
              <textarea
                id="qe-content"
                ref={textRef}
                data-autofocus=""
                className="f-textarea"
                style={{ minHeight: 140 }}
                placeholder={`输入 ${CATEGORY_LABELS[category]} 的内容，支持 Markdown 格式…`}
                value={content}
                onChange={(e) => setContent(e.target.value)}
                // Escape goes on to the dialog, which asks before typed text is dropped.
                onKeyDown={contentKeys(
                  () => void save(),
                  () => {},
                )}
              />
            )}
          </div>

          <div className="fg">
            <label>标签</label>
            <TagPicker selected={tags} onChange={setTags} />
          </div>

          <div className="flex gap-[12px]">
            <div className="fg flex-1">
              <label htmlFor="qe-heading">小标题</label>
              <input
                id="qe-heading"
                className="f-input"
                placeholder="可选"
                value={heading}
                onChange={(e) => setHeading(e.target.value)}
              />
            </div>
            <div className="fg" style={{ width: 180 }}>
              <label htmlFor="qe-due">日期</label>
              <input
                id="qe-due"
                type="date"
                className="f-input"
                value={dueDate || todayString()}
                onChange={(e) => setDueDate(e.target.value)}
              />
            </div>
          </div>

          <div className="fg">
            <label>完成进度</label>
            <ProgressPicker value={progress} onChange={setProgress} />
          </div>

          {refused && saveError && (
            <div role="alert" className="text-[12px] font-semibold text-[var(--danger)]" data-testid="qe-save-error">
              {saveError.message}
            </div>
          )}
          <div className="modal-ft">
            <button type="button" className="btn-secondary" onClick={close}>
              取消
            </button>
            <button
              type="button"
              className="btn-primary"
              disabled={!savable}
              style={savable ? undefined : { opacity: 0.4, cursor: "not-allowed" }}
              onClick={() => void save()}
            >
              保存 · Ctrl+Enter
            </button>
          </div>
        </div>
        <div
          aria-hidden="true"
          data-testid="qe-resize"
          className="absolute bottom-[4px] right-[4px] flex h-[20px] w-[20px] items-center justify-center text-[var(--text-muted)]"
          style={{ cursor: "nwse-resize" }}
          onMouseDown={startResize}
        >
          <svg
            width="12"
            height="12"
            viewBox="0 0 12 12"
            fill="none"
            stroke="currentColor"
            strokeWidth={1.2}
            strokeLinecap="round"
          >
            <line x1="11" y1="3" x2="3" y2="11" />
            <line x1="11" y1="6.5" x2="6.5" y2="11" />
            <line x1="11" y1="10" x2="10" y2="11" />
          </svg>
        </div>
      </div>
    </div>
  );
}
