import { useMemo, useRef, useState, type ReactNode } from "react";
import "./entries.css";
import { useAppStore } from "../../store/appStore";
import { sortedEntries } from "../../store/entryOrder";
import { addDays, groupByDate, todayString, weekRange, weekdayOf } from "../../store/dates";
import type { EntryCategory } from "../../store/types";
import { CategoryChips } from "../../shared/ui/CategoryChips";
import { ChevronLeftIcon, ChevronRightIcon } from "../../shared/ui/icons";
import { TagPicker } from "../../shared/ui/TagPicker";
import { confirmAction } from "../../shared/ui/ConfirmDialog";
import { contentKeys } from "../../shared/lib/formKeys";
import { formatShortcut, readBindings } from "../../shared/lib/shortcuts";
import { CancelSave } from "./CancelSave";
import { TimelineItem } from "./TimelineItem";
import { RevealEnd } from "./RevealEnd";
import { useRevealed } from "./useRevealed";
import { dayOfMonth, formatWeekSpan, limitCards, sameRange, shownEntries, sortedDays, WEEKDAY_NAMES } from "./timeline";
import type { Entry } from "../../store/types";

const legendDot = (background: string) => ({ display: "inline-block", width: 7, height: 7, background });

export function TimelineView() {
  const entries = useAppStore((s) => s.entries);
  const selectedTagId = useAppStore((s) => s.selectedTagId);
  const selectedDateRange = useAppStore((s) => s.selectedDateRange);
  const tags = useAppStore((s) => s.tags);
  const addEntry = useAppStore((s) => s.addEntry);
  const setSelectedDateRange = useAppStore((s) => s.setSelectedDateRange);
  const setQuickEntryOpen = useAppStore((s) => s.setQuickEntryOpen);

  const today = todayString();
  const currentWeek = useMemo(() => weekRange(today), [today]);
  const shown = selectedDateRange ?? currentWeek;
  const isCurrentWeek = sameRange(shown, currentWeek);

  const days = useMemo(
    () => sortedDays(groupByDate(shownEntries(sortedEntries(entries), selectedTagId, shown))),
    [entries, selectedTagId, shown],
  );
  const count = days.reduce((n, [, list]) => n + list.length, 0);
  const filterTag = selectedTagId ? tags.find((t) => t.id === selectedTagId) : undefined;

  const initialTags = () => (selectedTagId ? [selectedTagId] : []);
  const [formDate, setFormDate] = useState<string | null>(null);
  const [formContent, setFormContent] = useState("");
  const [formCategory, setFormCategory] = useState<EntryCategory>("progress");
  const [formTags, setFormTags] = useState<string[]>(initialTags);
  // The day whose "添加记录" takes the focus back when its form closes.
  const [closedDate, setClosedDate] = useState<string | null>(null);

  const openForm = (date: string) => {
    setFormDate(date);
    setFormCategory("progress");
    setFormContent("");
    setFormTags(initialTags());
  };

  const closeForm = () => {
    setClosedDate(formDate);
    setFormDate(null);
  };
  const leaveForm = () => {
    if (!formContent.trim()) closeForm();
    else void confirmAction("放弃已输入的内容？", { danger: true }).then((ok) => ok && closeForm());
  };

  // One save at a time: a second Ctrl+Enter while storage answers adds nothing.
  const saving = useRef(false);
  const saveForm = async () => {
    const content = formContent.trim();
    if (!content || !formDate || saving.current) return;
    saving.current = true;
    // An entry that storage refused keeps the form and what was typed.
    const stored = await addEntry(content, formTags, formCategory, formDate);
    saving.current = false;
    if (!stored) return;
    setFormContent("");
    closeForm();
    setFormTags(initialTags());
  };

  const form = (
    <div
      onKeyDown={contentKeys(() => void saveForm(), leaveForm)}
      className="animate-slideUp flex flex-col gap-3 rounded-[var(--radius)] border border-[var(--border-accent)] bg-[var(--bg-panel)] p-4"
    >
      <CategoryChips className="flex flex-wrap gap-[6px]" value={formCategory} onChange={setFormCategory} />
      <textarea
        className="f-textarea"
        rows={3}
        autoFocus
        aria-label="内容"
        placeholder="输入内容，支持 Markdown..."
        value={formContent}
        onChange={(e) => setFormContent(e.target.value)}
      />
      <div className="flex items-center justify-between gap-2">
        <TagPicker selected={formTags} onChange={setFormTags} />
        <div className="flex gap-2">
          <CancelSave onCancel={closeForm} onSave={() => void saveForm()} canSave={formContent.trim() !== ""} />
        </div>
      </div>
    </div>
  );

  const step = (days: number) => setSelectedDateRange(weekRange(addDays(shown.start, days)));

  return (
    <div className="page-container">
      <div className="sec-hd">
        <div className="flex items-baseline gap-2">
          <h2 className="sec-title">{filterTag ? `${filterTag.name} · 工作记录` : "时间线"}</h2>
          <span className="sec-sub">共 {count} 条记录</span>
        </div>
        <div className="glass-row">
          <span className="glass-badge">
            <span className="tl-dot" style={legendDot("var(--success)")} /> 完成
          </span>
          <span className="glass-badge">
            <span className="tl-dot" style={legendDot("var(--warning)")} /> 进行中
          </span>
          <span className="glass-badge">
            <span className="tl-dot" style={legendDot("var(--danger)")} /> 阻塞
          </span>
        </div>
      </div>

      <div className="flex items-center justify-center gap-2">
        <button type="button" className="tb-wb" aria-label="前一周" title="前一周" onClick={() => step(-7)}>
          <ChevronLeftIcon size={14} />
        </button>
        <span className="text-[13px] font-semibold text-[var(--text-primary)]">
          {formatWeekSpan(shown.start, shown.end)}
        </span>
        <button type="button" className="tb-wb" aria-label="后一周" title="后一周" onClick={() => step(7)}>
          <ChevronRightIcon size={14} />
        </button>
        {!isCurrentWeek && (
          <button
            type="button"
            className="btn btn-secondary btn-sm"
            style={{ marginLeft: 8 }}
            onClick={() => setSelectedDateRange(null)}
          >
            本周
          </button>
        )}
        <button
          type="button"
          className="btn btn-primary btn-sm"
          style={{ marginLeft: 12 }}
          onClick={() => setQuickEntryOpen(true)}
        >
          ＋ 添加条目
        </button>
      </div>

      {days.length === 0 ? (
        <div className="empty-state">
          <div className="empty-state-icon">+</div>
          <div className="empty-state-title">暂无记录</div>
          <div className="empty-state-desc">
            点击上方「＋ 添加条目」或按 {formatShortcut(readBindings().quickEntry)} 开始
          </div>
        </div>
      ) : (
        <DayList
          key={`${shown.start}|${selectedTagId ?? ""}`}
          days={days}
          today={today}
          formDate={formDate}
          closedDate={closedDate}
          onFocusReturned={() => setClosedDate(null)}
          onOpenForm={openForm}
          form={form}
        />
      )}
    </div>
  );
}

// Enough cards to fill a screen; a long week renders more as they come into reach.
export const CARD_PAGE = 30;

interface DayListProps {
  days: [string, Entry[]][];
  today: string;
  formDate: string | null;
  closedDate: string | null;
  onFocusReturned: () => void;
  onOpenForm: (date: string) => void;
  form: ReactNode;
}

function DayList({ days, today, formDate, closedDate, onFocusReturned, onOpenForm, form }: DayListProps) {
  const focusReturned = (button: HTMLButtonElement | null) => {
    if (!button) return;
    button.focus();
    onFocusReturned();
  };
  const total = useMemo(() => days.reduce((n, [, list]) => n + list.length, 0), [days]);
  const { shown, end } = useRevealed(total, CARD_PAGE);
  const groups = useMemo(() => limitCards(days, shown), [days, shown]);
  return (
    <>
      <div className="tl-list">
        {groups.map(({ date, entries: list, complete }) => {
          const formOpen = formDate === date;
          return (
            <section key={date} className="tl-group" aria-label={date}>
              <div className="tl-group-hd">
                <span className="tl-day-num">{dayOfMonth(date)}</span>
                <div className="tl-day-meta">
                  <span className="tl-dow">
                    {WEEKDAY_NAMES[weekdayOf(date)]}
                    {date === today ? " · 今天" : ""}
                  </span>
                  <span className="tl-date">{date}</span>
                </div>
              </div>
              {list.map((e, i) => (
                <TimelineItem key={e.id || i} entry={e} showLine={i < list.length - 1 || formOpen || !complete} />
              ))}
              {complete && (
                <div className="mt-[2px] ml-[26px]">
                  {formOpen ? (
                    form
                  ) : (
                    <button
                      type="button"
                      // Shown again in the place of its closed form: the focus comes back to it, once.
                      ref={date === closedDate ? focusReturned : undefined}
                      className="w-full rounded-[var(--radius)] border-2 border-dashed border-[var(--border-default)] bg-transparent py-[10px] text-[12px] text-[var(--text-muted)] transition-colors hover:border-[var(--border-accent)] hover:text-[var(--accent)]"
                      onClick={() => onOpenForm(date)}
                    >
                      <span className="text-[16px]">+</span> 添加记录
                    </button>
                  )}
                </div>
              )}
            </section>
          );
        })}
      </div>
      {shown < total && <RevealEnd end={end} />}
    </>
  );
}
