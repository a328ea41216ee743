// The chart's time axis: scale, shown range and zoom, and how they move.
import { useLayoutEffect, useRef, useState } from "react";
import { todayString } from "../../store/dates";
import { readItem, writeItem } from "../../store/storage";
import {
  fitRange,
  GANTT_DAY_WIDTH,
  initialRange,
  pageStart,
  parseZoom,
  scaleRange,
  taskBounds,
  todayStart,
  ZOOM_KEY,
  type ChartTask,
  type GanttScale,
  type Range,
} from "./chart";

export function useGanttTimeline(tasks: readonly ChartTask[]) {
  const [scale, setScale] = useState<GanttScale>("month");
  const [range, setRange] = useState<Range>(() => initialRange(todayString()));
  const [zoom, setZoom] = useState(() => parseZoom(readItem(ZOOM_KEY)));
  const fitted = useRef(false);
  const today = todayString();

  // The first tasks of this opening fit the range to them, once.
  useLayoutEffect(() => {
    if (fitted.current || tasks.length === 0) return;
    fitted.current = true;
    setRange(fitRange(taskBounds(tasks, today)));
  }, [tasks, today]);

  const bounds = () => taskBounds(tasks, todayString());

  const chooseScale = (s: GanttScale) => {
    setScale(s);
    setRange(scaleRange(s, bounds()));
  };
  const goToday = () => setRange((r) => ({ ...r, rangeStart: todayStart(scale, bounds(), todayString()) }));
  const page = (direction: 1 | -1) =>
    setRange((r) => ({ ...r, rangeStart: pageStart(r.rangeStart, scale, direction) }));

  const changeZoom = (next: number) => {
    setZoom(next);
    // A refused write keeps the zoom for this opening only.
    writeItem(ZOOM_KEY, String(next));
  };

  return { scale, range, setRange, zoom, dayWidth: GANTT_DAY_WIDTH[scale], chooseScale, goToday, page, changeZoom };
}
