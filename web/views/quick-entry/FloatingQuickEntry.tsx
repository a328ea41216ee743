import { useCallback, useEffect, useRef, useState } from "react";
import type { CSSProperties, MouseEvent as ReactMouseEvent } from "react";
import { reloadStoredTags, useAppStore } from "../../store/appStore";
import { KEYS } from "../../store/recordStorage";
import { inDesktopShell, invoke, listen } from "../../store/bridge";
import { useStorageState } from "../../store/storageState";
import { todayString } from "../../store/dates";
import { LineIcon } from "../../shared/ui/icons";
import { CATEGORY_LABELS } from "../../store/types";
import type { EntryCategory } from "../../store/types";
import { applyTheme, getTheme } from "../../shared/lib/themes";
import { TagPicker } from "../../shared/ui/TagPicker";
import { CategoryChips } from "../../shared/ui/CategoryChips";
import { ProgressPicker } from "./ProgressPicker";
import { saveFloatingEntry } from "./floatingSave";
import { addEntryArgs, canSave, contentKeys, isClick, progressForCategory } from "./quickEntryForm";
import "./floating.css";

const BALL_GRADIENT = "radial-gradient(circle at 35% 35%, #c7d2fe 0%, var(--accent) 55%, #312e81 100%)";

// The shell moves the window when a press on a drag region travels; WebKitGTK
// ignores -webkit-app-region, so the attribute is what the shell looks for.
const DRAG: CSSProperties = { WebkitAppRegion: "drag" } as CSSProperties;
const NO_DRAG: CSSProperties = { WebkitAppRegion: "no-drag" } as CSSProperties;

// Window commands go out without waiting: the page works the same whatever the shell answers.
function send(cmd: "expand_floating" | "collapse_floating" | "submit_from_floating"): void {
  if (inDesktopShell) invoke(cmd).catch(() => {});
}

// Ids of tags that no longer exist are dropped, so a save never attaches a deleted tag.
function existingTags(ids: readonly string[]): string[] {
  const tags = useAppStore.getState().tags;
  return ids.filter((id) => tags.some((t) => t.id === id));
}

// How long "已保存" shows in the panel before it folds into the ball.
const SAVED_NOTICE_MS = 1200;

interface Press {
  clientX: number;
  clientY: number;
  screenX: number;
  screenY: number;
}

export function FloatingQuickEntry() {
  const [collapsed, setCollapsed] = useState(true);
  const [content, setContent] = useState("");
  const [heading, setHeading] = useState("");
  const [tags, setTags] = useState<string[]>([]);
  const [category, setCategory] = useState<EntryCategory>("progress");
  const [progress, setProgress] = useState(100);
  const [dateField, setDateField] = useState(() => todayString());
  const [saved, setSaved] = useState(false);
  const [failed, setFailed] = useState(false);
  const saveError = useAppStore((s) => s.saveError);
  const shell = useStorageState((s) => s.shell);

  const press = useRef<Press | null>(null);
  const savedTimer = useRef<number | undefined>(undefined);
  const textRef = useRef<HTMLTextAreaElement>(null);

  // The main window changes tags, categories and the theme in the one shared storage.
  const followStorage = useCallback(() => {
    reloadStoredTags();
    setTags((ids) => existingTags(ids));
  }, []);

  useEffect(() => {
    applyTheme(getTheme());
    const onStorage = (e: StorageEvent) => {
      applyTheme(getTheme());
      if (e.key === null || e.key === KEYS.tags || e.key === KEYS.categories) followStorage();
    };
    window.addEventListener("storage", onStorage);
    return () => {
      window.removeEventListener("storage", onStorage);
      window.clearTimeout(savedTimer.current);
    };
  }, [followStorage]);

  // The shell shows the window as the ball again when main is minimised, also
  // with the panel left open; what was typed stays for the next opening.
  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    void listen("floating-collapsed", () => setCollapsed(true)).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  useEffect(() => {
    if (collapsed) return;
    const t = window.setTimeout(() => textRef.current?.focus(), 150);
    return () => window.clearTimeout(t);
  }, [collapsed]);

  const expand = () => {
    followStorage();
    setCollapsed(false);
    send("expand_floating");
  };
  const collapse = () => {
    window.clearTimeout(savedTimer.current);
    setSaved(false);
    setCollapsed(true);
    send("collapse_floating");
  };

  const onBallDown = (e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    press.current = { clientX: e.clientX, clientY: e.clientY, screenX: e.screenX, screenY: e.screenY };
  };
  const onBallUp = (e: ReactMouseEvent) => {
    const p = press.current;
    press.current = null;
    if (!p || e.button !== 0) return;
    // While the window itself is dragged the pointer barely moves within the page,
    // so the travel on screen decides as well.
    const click =
      isClick({ x: p.clientX, y: p.clientY }, { x: e.clientX, y: e.clientY }) &&
      isClick({ x: p.screenX, y: p.screenY }, { x: e.screenX, y: e.screenY });
    if (click) expand();
  };

  const chooseCategory = (c: EntryCategory) => {
    setCategory(c);
    setProgress(progressForCategory(c));
  };

  const savable = canSave(content);
  // One save at a time: a second Ctrl+Enter while storage answers adds nothing.
  const saving = useRef(false);
  const save = async () => {
    if (!savable || saving.current) return;
    const args = addEntryArgs({
      content,
      heading,
      tags: existingTags(tags),
      category,
      priority: "normal",
      progress,
      dueDate: dateField,
    });
    saving.current = true;
    const stored = await saveFloatingEntry(args, useAppStore.getState(), send);
    saving.current = false;
    if (!stored) {
      // Nothing reached storage: keep the form and the panel for another try.
      setFailed(true);
      return;
    }
    setFailed(false);
    setContent("");
    setHeading("");
    setTags([]);
    setCategory("progress");
    setProgress(100);
    setDateField(todayString());
    // The notice is seen before the panel folds, and is gone by the next opening.
    setSaved(true);
    window.clearTimeout(savedTimer.current);
    savedTimer.current = window.setTimeout(collapse, SAVED_NOTICE_MS);
  };

  if (collapsed) {
    return (
      <div
        className="relative h-[72px] w-[72px] bg-transparent"
        style={DRAG}
        data-sw-drag-region=""
        data-testid="floating-ball-area"
      >
        <div
          className="floating-ball absolute left-[11px] top-[11px] flex h-[50px] w-[50px] cursor-pointer select-none items-center justify-center rounded-full"
          style={{ background: BALL_GRADIENT }}
          title="快捷录入"
          role="button"
          aria-label="快捷录入"
          onMouseDown={onBallDown}
          onMouseUp={onBallUp}
        >
          <LineIcon size={24} stroke="#fff">
            <path d="M12 20h9" />
            <path d="M16.5 3.5a2.121 2.121 0 0 1 3 3L7 19l-4 1 1-4L16.5 3.5z" />
          </LineIcon>
        </div>
      </div>
    );
  }

  return (
    <div
      className="floating-root flex h-full w-full flex-col overflow-hidden rounded-[12px] border border-[var(--border-default)] bg-[var(--bg-panel)]"
      style={{ boxShadow: "0 8px 40px rgba(0,0,0,0.25)" }}
    >
      <div
        className="flex shrink-0 select-none items-center justify-between border-b border-[var(--border-subtle)] bg-[var(--bg-card)] px-[14px] py-[10px]"
        style={{ ...DRAG, cursor: "move" }}
        data-sw-drag-region=""
        data-testid="floating-titlebar"
      >
        <div className="flex items-center gap-[8px]">
          <button
            type="button"
            aria-label="收起"
            onClick={collapse}
            className="flex h-[26px] w-[26px] items-center justify-center rounded-full"
            style={{ ...NO_DRAG, background: BALL_GRADIENT }}
          >
            <LineIcon size={14} stroke="#fff" strokeWidth={2.5}>
              <polyline points="15 18 9 12 15 6" />
            </LineIcon>
          </button>
          <span className="text-[13px] font-semibold text-[var(--text-primary)]">快捷录入</span>
        </div>
        <div className="flex items-center gap-[8px]" style={NO_DRAG}>
          {saved && (
            <span
              className="animate-slideUp text-[11px] font-medium text-[var(--success)]"
              style={{ animationDuration: "0.3s" }}
            >
              已保存
            </span>
          )}
          <button
            type="button"
            aria-label="关闭"
            onClick={collapse}
            className="flex h-[24px] w-[24px] items-center justify-center rounded-[6px] border-0 bg-transparent text-[16px] text-[var(--text-muted)] hover:bg-[var(--bg-card-hover)] hover:text-[var(--text-primary)]"
            style={NO_DRAG}
          >
            ×
          </button>
        </div>
      </div>

      <div className="flex flex-1 flex-col gap-[8px] overflow-y-auto px-[14px] py-[12px]">
        <CategoryChips value={category} onChange={chooseCategory} />
        <textarea
          ref={textRef}
          rows={5}
          aria-label="内容"
          className="f-textarea"
          style={{ minHeight: 100, fontSize: 12 }}
          placeholder={`输入 ${CATEGORY_LABELS[category]} 的内容…`}
          value={content}
          onChange={(e) => setContent(e.target.value)}
          onKeyDown={contentKeys(() => void save(), collapse)}
        />
        <TagPicker selected={tags} onChange={setTags} />
        <div className="flex gap-[8px]">
          <input
            className="f-input flex-1"
            aria-label="小标题"
            style={{ fontSize: 12 }}
            placeholder="小标题（可选）"
            value={heading}
            onChange={(e) => setHeading(e.target.value)}
          />
          <input
            type="date"
            aria-label="日期"
            className="f-input shrink-0"
            style={{ width: 140, fontSize: 12 }}
            value={dateField}
            onChange={(e) => setDateField(e.target.value)}
          />
        </div>
        <ProgressPicker value={progress} onChange={setProgress} compact />
        {(failed || !shell.writable) && (
          <div role="alert" className="text-[11px] font-medium leading-[1.5] text-[var(--danger)]">
            {failed ? (saveError?.message ?? "保存失败，请重试") : shell.message}
          </div>
        )}
        <button
          type="button"
          className="btn-primary"
          style={{
            width: "100%",
            justifyContent: "center",
            paddingTop: 10,
            paddingBottom: 10,
            fontSize: 13,
            fontWeight: 600,
            ...(savable ? {} : { opacity: 0.4, cursor: "not-allowed" }),
          }}
          disabled={!savable}
          onClick={() => void save()}
        >
          保存 · Ctrl+Enter
        </button>
      </div>
    </div>
  );
}
