import { Fragment, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useAppStore } from "../../store/appStore";
import { parseDate, todayString, weekRange } from "../../store/dates";
import { arrowTarget, monthRows, stepMonth, tabStopDay } from "../lib/calendarGrid";

export interface MiniCalendarProps {
  onSelectDate?: (date: string) => void;
  selectedDate?: string;
  variant?: "sidebar" | "popover";
}

const HEADS = ["周", "一", "二", "三", "四", "五", "六", "日"];

export function MiniCalendar({ onSelectDate, selectedDate, variant = "sidebar" }: MiniCalendarProps) {
  const [shown, setShown] = useState(() => {
    const t = parseDate(todayString());
    return { year: t?.y ?? 1970, month: t?.m ?? 1 };
  });
  const entries = useAppStore((s) => s.entries);
  const withEntries = useMemo(() => new Set(entries.map((e) => e.date)), [entries]);
  const rows = useMemo(() => monthRows(shown.year, shown.month), [shown]);
  const today = todayString();

  // One day of the grid is a Tab stop; the arrow keys move it, into the next month as well.
  const [focusDate, setFocusDate] = useState<string | null>(null);
  const stop = tabStopDay(shown.year, shown.month, [focusDate, selectedDate, today]);
  const grid = useRef<HTMLDivElement>(null);
  const moved = useRef(false);
  useEffect(() => {
    if (!moved.current) return;
    moved.current = false;
    grid.current?.querySelector<HTMLElement>(`[data-date="${stop}"]`)?.focus();
  });
  const onDayKey = (e: KeyboardEvent, date: string) => {
    const next = arrowTarget(date, e.key);
    const d = next === null ? null : parseDate(next);
    if (!d) return;
    e.preventDefault();
    moved.current = true;
    setFocusDate(next);
    setShown({ year: d.y, month: d.m });
  };

  const pick = (date: string) => {
    if (onSelectDate) {
      onSelectDate(date);
      return;
    }
    // One direct update: setActiveView would clear the chosen week again.
    useAppStore.setState({ activeView: "timeline", selectedDateRange: weekRange(date), selectedTagId: null });
  };

  return (
    <div className={variant === "popover" ? "sb-cal popover" : "sb-cal"}>
      <div className="sb-cal-hd">
        <button type="button" aria-label="上个月" onClick={() => setShown((s) => stepMonth(s.year, s.month, -1))}>
          ‹
        </button>
        <span>
          {shown.year}年{shown.month}月
        </span>
        <button type="button" aria-label="下个月" onClick={() => setShown((s) => stepMonth(s.year, s.month, 1))}>
          ›
        </button>
      </div>
      <div className="sb-cal-g" ref={grid}>
        {HEADS.map((h) => (
          <div key={h} className="sb-cal-dh">
            {h}
          </div>
        ))}
        {rows.map((row, r) => (
          <Fragment key={r}>
            <div className="sb-cal-wn">{row.week}</div>
            {row.cells.map((cell, i) => {
              if (cell.date === null) return <div key={`b${i}`} className="sb-cal-d blank" />;
              const date = cell.date;
              const mark = date === today || date === selectedDate ? " today" : withEntries.has(date) ? " has" : "";
              return (
                <button
                  key={date}
                  type="button"
                  className={`sb-cal-d${mark}`}
                  title={date}
                  data-date={date}
                  tabIndex={date === stop ? 0 : -1}
                  onClick={() => pick(date)}
                  onKeyDown={(e) => onDayKey(e, date)}
                >
                  {cell.day}
                </button>
              );
            })}
          </Fragment>
        ))}
      </div>
    </div>
  );
}
