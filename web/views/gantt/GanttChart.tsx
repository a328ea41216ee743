// The chart card: the month band and day strip above, the row list at the
// left and the bars over the day columns, with today's line.
import { useCallback, useLayoutEffect, useMemo, useState, type FocusEvent } from "react";
import { todayString } from "../../store/dates";
import {
  barLook,
  dayCells,
  monthRuns,
  rowsInView,
  rowWindow,
  todayIndex,
  todayLineLeft,
  todayScroll,
  type ChartLayout,
  type ChartRow,
  type ChartTask,
  type GanttScale,
  type Range,
  type RowWindow,
} from "./chart";
import type { ChartRefs } from "./chartRefs";
import { GanttRowList, type RowActions } from "./GanttRowList";
import { statusIcon } from "./records";

export interface TipAt {
  task: ChartTask;
  x: number;
  y: number;
}

interface Props {
  refs: ChartRefs;
  layout: ChartLayout;
  range: Range;
  scale: GanttScale;
  dayWidth: number;
  zoom: number;
  actions: RowActions;
  onTip: (tip: TipAt | null) => void;
  // Every row, not only those in view (the PDF export captures them all).
  allRows?: boolean;
}

function Bar({
  row,
  range,
  dayWidth,
  today,
  actions,
  onTip,
}: { row: Extract<ChartRow, { kind: "task" }>; range: Range; dayWidth: number; today: string } & Pick<
  Props,
  "actions" | "onTip"
>) {
  const t = row.task;
  const look = barLook(t, row.color, range.rangeStart, dayWidth, today);
  if (!look) return null;
  return (
    <div
      className={`gantt-bar${look.overdue ? " overdue" : ""}${look.complete ? " complete" : ""}`}
      data-testid="gantt-bar"
      style={{ left: look.left, width: look.width, background: look.background, border: look.border }}
      onMouseEnter={(e) => onTip({ task: t, x: e.clientX, y: e.clientY })}
      onMouseLeave={() => onTip(null)}
      onClick={() => actions.open({ mode: "task", task: t.record })}
    >
      <div className="gantt-bar-fill" style={{ width: `${look.fillPercent}%`, background: look.fill }} />
      <div className="gantt-bar-label">
        {statusIcon(t.status)} {t.name}
        <span className="gantt-bar-pct">{Math.round(t.progress)}%</span>
      </div>
    </div>
  );
}

export function GanttChart({ refs, layout, range, scale, dayWidth, zoom, actions, onTip, allRows = false }: Props) {
  const today = todayString();
  const cells = useMemo(() => dayCells(range, today), [range, today]);
  const runs = useMemo(() => monthRuns(cells), [cells]);
  const todayAt = todayIndex(range, today);
  const daysWidth = range.rangeDays * dayWidth;

  useLayoutEffect(() => {
    const body = refs.body.current;
    if (!body) return;
    const offset = todayScroll(range, todayString(), dayWidth);
    if (offset !== null) body.scrollLeft = Math.max(0, offset);
    // Only a new first day, a new scale or the chart's first appearance moves the view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [range.rangeStart, scale]);

  // The day strip and the row list follow the chart body by a shift, not by
  // scrolling: WebKit does not repaint a clipped box scrolled from script.
  // Only the rows in view (and some way around them) are drawn, so a plan of
  // a thousand tasks paints as fast as one of fifty.
  const [win, setWin] = useState<RowWindow>(() => rowWindow(0, window.innerHeight, zoom));
  const measure = useCallback(() => {
    const body = refs.body.current;
    if (!body) return;
    const next = rowWindow(body.scrollTop, body.clientHeight || window.innerHeight, zoom);
    setWin((w) => (w.top === next.top && w.bottom === next.bottom ? w : next));
  }, [refs, zoom]);
  useLayoutEffect(() => {
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [measure]);
  const drawn = useMemo(
    () => (allRows ? { rows: layout.rows, offset: 0 } : rowsInView(layout.rows, win)),
    [allRows, layout.rows, win],
  );

  const syncScroll = useCallback(() => {
    const body = refs.body.current;
    if (!body) return;
    if (refs.stripShift.current) refs.stripShift.current.style.transform = `translateX(${-body.scrollLeft}px)`;
    if (refs.listShift.current) refs.listShift.current.style.transform = `translateY(${-body.scrollTop}px)`;
  }, [refs]);
  useLayoutEffect(syncScroll);
  const onScroll = () => {
    syncScroll();
    measure();
  };
  // A row reached by Tab is brought into view by scrolling the chart body, which
  // moves the list with it; the browser's own scroll of the clipped list is undone.
  const revealRow = (e: FocusEvent<HTMLDivElement>) => {
    const list = refs.list.current;
    const body = refs.body.current;
    if (list) list.scrollTop = 0;
    const row = e.target instanceof HTMLElement ? e.target.closest<HTMLElement>("[data-row-y]") : null;
    if (!body || !row) return;
    const top = Number(row.dataset.rowY) * zoom;
    const bottom = top + row.offsetHeight * zoom;
    if (top < body.scrollTop) body.scrollTop = top;
    else if (bottom > body.scrollTop + body.clientHeight) body.scrollTop = bottom - body.clientHeight;
  };

  return (
    <div className="card gantt-card" ref={refs.card} data-testid="gantt-card">
      <div className="gantt-head">
        <div className="gantt-head-cell">任务</div>
        <div className="gantt-strip" ref={refs.strip}>
          <div className="gantt-shift" ref={refs.stripShift}>
            <div className="gantt-zoom" ref={refs.stripZoom} style={{ zoom }}>
              <div className="gantt-strip-inner" style={{ width: daysWidth }}>
                <div className="gantt-month-band">
                  {runs.map((run, i) => (
                    <div
                      key={run.key}
                      className="gantt-month"
                      style={{
                        left: run.start * dayWidth,
                        width: run.days * dayWidth,
                        background: i % 2 === 0 ? "var(--bg-card)" : "var(--bg-card-hover)",
                      }}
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
                      style={{
                        left: c.index * dayWidth - (c.monthStart ? 2 : 0),
                        width: dayWidth + (c.monthStart ? 2 : 0),
                      }}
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
      <div className="gantt-body-row" ref={refs.bodyRow}>
        <div className="gantt-list" ref={refs.list} onFocus={revealRow}>
          <div className="gantt-shift" ref={refs.listShift}>
            <div className="gantt-zoom" ref={refs.listZoom} style={{ zoom }}>
              <div style={{ minHeight: layout.contentHeight, paddingTop: drawn.offset }}>
                <GanttRowList rows={drawn.rows} actions={actions} />
              </div>
            </div>
          </div>
        </div>
        <div className="gantt-timeline" ref={refs.body} onScroll={onScroll}>
          <div className="gantt-zoom" ref={refs.bodyZoom} style={{ zoom }}>
            <div className="gantt-canvas" style={{ width: daysWidth, height: layout.contentHeight }}>
              {cells.map((c) => (
                <div
                  key={c.date}
                  className={`gantt-col${c.weekend ? " weekend" : ""}${c.monthStart ? " month-start" : ""}`}
                  style={{ left: c.index * dayWidth, width: dayWidth }}
                />
              ))}
              {drawn.rows.map((row) =>
                row.kind === "task" ? (
                  <div key={row.key} className="gantt-bar-box" style={{ top: row.y }}>
                    <Bar row={row} range={range} dayWidth={dayWidth} today={today} actions={actions} onTip={onTip} />
                  </div>
                ) : null,
              )}
              {todayAt !== null ? (
                <div
                  className="gantt-today-line"
                  data-testid="gantt-today-line"
                  style={{ left: todayLineLeft(todayAt, dayWidth) }}
                >
                  <span className="gantt-today-mark">▼</span>
                </div>
              ) : null}
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}

export function GanttTip({ tip }: { tip: TipAt }) {
  return (
    <div className="gantt-tip" role="tooltip" style={{ left: tip.x + 12, top: tip.y + 12 }}>
      <div className="gantt-tip-name">{tip.task.name}</div>
      <div>
        {tip.task.startText} ~ {tip.task.endText}
      </div>
      <div>
        状态: {tip.task.statusLabel} · 进度: {Math.round(tip.task.progress)}%
      </div>
      {tip.task.notes ? <div className="gantt-tip-notes">{tip.task.notes}</div> : null}
    </div>
  );
}
