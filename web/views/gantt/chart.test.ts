import { afterEach, describe, expect, it, vi } from "vitest";
import { todayString } from "../../store/dates";
import { ZONES, withTimeZone } from "../../store/testZones";
import {
  barLook,
  chartProject,
  chartTask,
  dayCells,
  dayDiff,
  fitRange,
  initialRange,
  layoutRows,
  rowsInView,
  rowWindow,
  monthRuns,
  orphanTasks,
  pageStart,
  parseZoom,
  rangeLabel,
  scaleRange,
  shiftDate,
  shownProjects,
  stepZoom,
  taskBounds,
  todayLineLeft,
  todayScroll,
  todayStart,
  zoomLabel,
  type GanttScale,
} from "./chart";
import type { GanttProject, GanttTask } from "./records";

afterEach(() => vi.useRealTimers());

let seq = 0;
function task(over: Partial<GanttTask> = {}): GanttTask {
  seq++;
  return {
    id: `t${seq}`,
    projectId: "p1",
    name: `任务${seq}`,
    startDate: "2026-07-01",
    endDate: "2026-07-03",
    progress: 0,
    status: "pending",
    order: seq,
    createdAt: seq,
    ...over,
  };
}
function project(over: Partial<GanttProject> = {}): GanttProject {
  seq++;
  return {
    id: `p${seq}`,
    name: `项目${seq}`,
    color: "#3b82f6",
    workspaceId: "",
    order: 0,
    collapsed: false,
    createdAt: seq,
    ...over,
  };
}

describe("zoom", () => {
  it.each([
    [null, 1],
    ["", 1],
    ["1", 1],
    ["0.9", 0.9],
    ["1.5", 1.5],
    ["3", 2],
    ["0.1", 0.5],
    ["abc", 1],
    ["-1", 0.5],
  ])("stored %j opens at %d", (text, zoom) => {
    expect(parseZoom(text)).toBe(zoom);
  });

  it.each([
    [0.5, 1, 0.6],
    [0.6, -1, 0.5],
    [0.5, -1, 0.5],
    [1.9, 1, 2],
    [2, 1, 2],
    [1, -1, 0.9],
    [0.7, 1, 0.8],
  ] as const)("%d stepped %d gives %d exactly", (from, dir, to) => {
    expect(stepZoom(from, dir)).toBe(to);
  });

  it("labels the zoom as a whole percentage", () => {
    expect([0.5, 0.9, 1, 1.1, 2].map(zoomLabel)).toEqual(["50%", "90%", "100%", "110%", "200%"]);
  });
});

describe("calendar arithmetic in every zone", () => {
  it.each(ZONES)("%s: across month, year and daylight-saving changes", (zone) => {
    withTimeZone(zone, () => {
      expect(shiftDate("2026-01-31", 1)).toBe("2026-02-01");
      expect(shiftDate("2026-12-31", 1)).toBe("2027-01-01");
      expect(shiftDate("2026-03-01", -1)).toBe("2026-02-28");
      expect(shiftDate("2024-03-01", -1)).toBe("2024-02-29");
      expect(dayDiff("2026-03-07", "2026-03-09")).toBe(2);
      expect(dayDiff("2026-10-31", "2026-11-02")).toBe(2);
      expect(dayDiff("2026-12-30", "2027-01-02")).toBe(3);
      expect(dayDiff("2026-07-10", "2026-07-01")).toBe(-9);
    });
  });
});

describe("visible range", () => {
  const bounds = { earliest: "2026-07-01", latest: "2026-07-20" };

  it("opens 17 days before today for 35 days", () => {
    expect(initialRange("2026-01-05")).toEqual({ rangeStart: "2025-12-19", rangeDays: 35 });
  });

  it("fits three days before the earliest start to six days after the latest end, at least 35 days", () => {
    expect(fitRange({ earliest: "2026-06-03", latest: "2026-08-20" })).toEqual({
      rangeStart: "2026-05-31",
      rangeDays: 88,
    });
    expect(fitRange(bounds)).toEqual({ rangeStart: "2026-06-28", rangeDays: 35 });
  });

  it("never asks for more than about ten years of day columns", () => {
    const wide = { earliest: "0026-07-01", latest: "2026-07-20" };
    expect(fitRange(wide).rangeDays).toBe(3660);
    expect(scaleRange("day", wide).rangeDays).toBe(3660);
  });

  it.each([
    ["year", "2026-05-02", 120],
    ["month", "2026-06-14", 35],
    ["week", "2026-06-24", 33],
    ["day", "2026-06-30", 33],
  ] as [GanttScale, string, number][])("a change to the %s scale starts at %s for %d days", (scale, start, days) => {
    expect(scaleRange(scale, bounds)).toEqual({ rangeStart: start, rangeDays: days });
  });

  it.each([
    ["year", "2026-09-29", "2026-07-31"],
    ["year", "2026-07-29", "2026-07-01"],
    ["month", "2026-07-29", "2026-07-12"],
    ["week", "2026-07-29", "2026-07-22"],
    ["day", "2026-07-29", "2026-07-29"],
    // The candidate may not lie before the earliest task start.
    ["month", "2026-07-05", "2026-07-01"],
  ] as [GanttScale, string, string][])("今天 on the %s scale on %s starts at %s", (scale, today, start) => {
    expect(todayStart(scale, bounds, today)).toBe(start);
  });

  it("今天 without tasks puts today first: the bounds are today", () => {
    expect(todayStart("month", taskBounds([], "2026-07-29"), "2026-07-29")).toBe("2026-07-29");
  });

  it.each([
    ["year", 1, "2026-09-29"],
    ["month", -1, "2026-06-01"],
    ["week", 1, "2026-07-08"],
    ["day", -1, "2026-06-30"],
  ] as [GanttScale, 1 | -1, string][])("a page on the %s scale in direction %d", (scale, dir, start) => {
    expect(pageStart("2026-07-01", scale, dir)).toBe(start);
  });

  it("names the first and last visible day without the year", () => {
    expect(rangeLabel({ rangeStart: "2026-12-20", rangeDays: 35 })).toBe("12-20 ~ 01-23");
  });

  it("bounds take only real dates: an empty start or end does not come first", () => {
    const tasks = [
      task({ startDate: "", endDate: "2026-07-09" }),
      task({ startDate: "2026-07-05", endDate: "" }),
      task({ startDate: "bad", endDate: "" }),
    ].map(chartTask);
    expect(taskBounds(tasks, "2026-07-29")).toEqual({ earliest: "2026-07-05", latest: "2026-07-09" });
  });

  it.each([
    [{ rangeStart: "2026-07-12", rangeDays: 35 }, "2026-07-29", 28, 17 * 28 - 200],
    [{ rangeStart: "2026-07-29", rangeDays: 3 }, "2026-07-29", 72, -200],
    [{ rangeStart: "2026-07-30", rangeDays: 35 }, "2026-07-29", 28, null],
    [{ rangeStart: "2026-06-24", rangeDays: 35 }, "2026-07-29", 28, null],
  ])("scroll to today from %j", (range, today, width, offset) => {
    expect(todayScroll(range, today, width)).toBe(offset);
  });

  it("puts the today line in the middle of today's column", () => {
    expect(todayLineLeft(17, 28)).toBe(17 * 28 + 13);
    expect(todayLineLeft(0, 14)).toBe(6);
  });
});

describe("day header", () => {
  it("cuts the days into month runs across a year end", () => {
    const cells = dayCells({ rangeStart: "2026-12-20", rangeDays: 20 }, "2027-01-01");
    expect(monthRuns(cells)).toEqual([
      { key: "2026-12", label: "12月", start: 0, days: 12 },
      { key: "2027-01", label: "1月", start: 12, days: 8 },
    ]);
    expect(cells[12]).toEqual({
      date: "2027-01-01",
      index: 12,
      day: 1,
      weekday: "五",
      weekend: false,
      today: true,
      monthStart: true,
    });
    expect(cells[0]).toMatchObject({ day: 20, weekday: "日", weekend: true, monthStart: false });
    expect(cells.filter((c) => c.today)).toHaveLength(1);
  });

  it("marks no month start in the first column", () => {
    expect(dayCells({ rangeStart: "2026-08-01", rangeDays: 2 }, "2026-07-29")[0].monthStart).toBe(false);
  });
});

describe("bars", () => {
  const look = (
    over: Partial<GanttTask>,
    today = "2026-07-29",
    rangeStart = "2026-07-12",
    width = 28,
    color = "#3b82f6",
  ) => barLook(chartTask(task(over)), color, rangeStart, width, today);

  it.each([
    ["inside one month", "2026-07-15", "2026-07-17", "2026-07-12", 28, 3 * 28, 3 * 28],
    ["across a month end", "2026-07-30", "2026-08-02", "2026-07-12", 28, 18 * 28, 4 * 28],
    ["across a year end", "2026-12-30", "2027-01-02", "2026-12-20", 14, 10 * 14, 4 * 14],
    ["before the first day", "2026-07-08", "2026-07-14", "2026-07-12", 52, -4 * 52, 7 * 52],
    ["ending before it starts", "2026-07-15", "2026-07-10", "2026-07-12", 72, 3 * 72, 72],
    ["with only an end date", "", "2026-07-13", "2026-07-12", 28, 28, 28],
  ])("%s", (_name, startDate, endDate, rangeStart, width, left, w) => {
    expect(look({ startDate, endDate }, "2026-07-01", rangeStart, width)).toMatchObject({ left, width: w });
  });

  it("draws no bar for a task without any date", () => {
    expect(look({ startDate: "", endDate: "" })).toBeNull();
  });

  it.each([
    [
      "ended yesterday at 90 %, done",
      { endDate: "2026-07-28", progress: 90, status: "done" },
      true,
      true,
      "2px dashed var(--danger)",
      "#3b82f628",
    ],
    [
      "ended yesterday at 100 %",
      { endDate: "2026-07-28", progress: 100, status: "in-progress" },
      true,
      false,
      "2px solid #22c55e",
      "#3b82f628",
    ],
    ["ends today at 0 %", { endDate: "2026-07-29", progress: 0 }, false, false, "2px solid #3b82f660", "#3b82f618"],
    [
      "ended yesterday, pending",
      { endDate: "2026-07-28", progress: 0 },
      false,
      true,
      "2px dashed var(--danger)",
      "#3b82f618",
    ],
  ] as [string, Partial<GanttTask>, boolean, boolean, string, string][])(
    "%s",
    (_name, over, complete, overdue, border, background) => {
      expect(look({ startDate: "2026-07-20", ...over })).toMatchObject({ complete, overdue, border, background });
    },
  );

  it("fills the progress share and never lets a bad colour into the style", () => {
    expect(look({ progress: 35 })).toMatchObject({ fillPercent: 35, fill: "#3b82f660" });
    expect(look({ progress: 250 })?.fillPercent).toBe(100);
    const bad = look({}, "2026-07-29", "2026-07-12", 28, "red;background:url(x)");
    expect(bad).toMatchObject({ background: "#6b728018", fill: "#6b728060" });
  });
});

describe("rows", () => {
  it("orders projects by order then creation, filters by workspace, and lists tasks by start", () => {
    const a = project({ order: 1, createdAt: 5, workspaceId: "w1" });
    const b = project({ order: 0, createdAt: 9 });
    const c = project({ order: 1, createdAt: 2, workspaceId: "w1" });
    const all = [a, b, c].map(chartProject);
    expect(shownProjects(all, "").map((p) => p.id)).toEqual([b.id, c.id, a.id]);
    expect(shownProjects(all, "w1").map((p) => p.id)).toEqual([c.id, a.id]);

    const tasks = [
      task({ projectId: a.id, startDate: "2026-07-05", order: 3 }),
      task({ projectId: a.id, startDate: "2026-07-01", order: 9 }),
      task({ projectId: a.id, startDate: "2026-07-05", order: 1 }),
    ];
    const layout = layoutRows([chartProject(a)], tasks.map(chartTask), []);
    expect(layout.rows.map((r) => (r.kind === "task" ? r.task.order : r.kind))).toEqual(["project", 9, 1, 3]);
  });

  it("stacks rows, hides a collapsed project's tasks and lists tasks without a project last", () => {
    const open = project();
    const shut = project({ collapsed: true, order: 1 });
    const projects = [open, shut].map(chartProject);
    const tasks = [
      task({ projectId: open.id }),
      task({ projectId: shut.id }),
      task({ projectId: "gone" }),
      task({ projectId: open.id }),
    ].map(chartTask);
    const orphans = orphanTasks(tasks, projects);
    const layout = layoutRows(projects, tasks, orphans);
    expect(layout.rows.map((r) => [r.kind, r.y])).toEqual([
      ["project", 0],
      ["task", 32],
      ["task", 60],
      ["project", 88],
      ["orphans", 120],
      ["task", 152],
    ]);
    expect(layout.rows[3]).toMatchObject({ taskCount: 1 });
    expect(layout.rows[5]).toMatchObject({ color: "#6b7280" });
    expect(layout.total).toBe(180);
    expect(layout.contentHeight).toBe(220);
    expect(layoutRows([], [], []).contentHeight).toBe(200);
  });

  it.each([
    ["the top", 0, 800, 1, 0, 1500],
    ["within a step", 100, 800, 1, 0, 1500],
    ["further down", 3000, 800, 1, 2400, 4500],
    ["zoomed in", 3000, 800, 2, 900, 2700],
    ["zoomed out", 3000, 800, 0.5, 5400, 8400],
  ])("draws the rows near the view: %s", (_n, scrollTop, height, zoom, top, bottom) => {
    expect(rowWindow(scrollTop, height, zoom)).toEqual({ top, bottom });
  });

  it("finds the rows that reach into the window", () => {
    const p = project();
    const tasks = Array.from({ length: 200 }, () => task({ projectId: p.id })).map(chartTask);
    const { rows } = layoutRows([chartProject(p)], tasks, []);
    const ys = (win: { top: number; bottom: number }) => {
      const got = rowsInView(rows, win);
      return [got.offset, got.rows.length, got.rows[0]?.y, got.rows.at(-1)?.y];
    };
    expect(ys({ top: 0, bottom: 100 })).toEqual([0, 4, 0, 88]);
    // A row cut by the window's edge is drawn.
    expect(ys({ top: 45, bottom: 61 })).toEqual([32, 2, 32, 60]);
    expect(ys({ top: 3000, bottom: 3500 })).toEqual([3000, 18, 3000, 3476]);
    expect(ys({ top: 5000, bottom: 6000 })).toEqual([4988, 23, 4988, 5604]);
    expect(ys({ top: 99999, bottom: 100999 })).toEqual([0, 0, undefined, undefined]);
  });

  it("reads broken records through checks", () => {
    const t = chartTask({
      id: 5,
      name: null,
      startDate: 20260701,
      endDate: "2026-07-02",
      progress: "80%",
      status: "toString",
      notes: 3,
    } as unknown as GanttTask);
    expect(t).toMatchObject({
      id: "",
      name: "",
      start: "2026-07-02",
      end: "2026-07-02",
      progress: 0,
      statusLabel: "未开始",
      notes: "",
    });
    expect(chartProject({ color: "#EF4444", collapsed: "yes" } as unknown as GanttProject)).toMatchObject({
      color: "#EF4444",
      collapsed: false,
      name: "",
    });
  });
});

describe.each(["Asia/Shanghai", "America/Los_Angeles"])("with a fixed clock in %s", (zone) => {
  it.each([
    [[2026, 6, 29, 0, 0, 1], "2026-07-29"],
    [[2026, 11, 31, 23, 59, 59], "2026-12-31"],
    [[2026, 2, 8, 12, 0, 0], "2026-03-08"],
  ] as [[number, number, number, number, number, number], string][])(
    "local time %j draws the today line and overdue marks from the local day",
    (parts, today) => {
      withTimeZone(zone, () => {
        vi.useFakeTimers();
        vi.setSystemTime(new Date(...parts));
        expect(todayString()).toBe(today);
        const range = initialRange(todayString());
        expect(todayScroll(range, todayString(), 28)).toBe(17 * 28 - 200);
        expect(
          barLook(
            chartTask(task({ startDate: shiftDate(today, -3), endDate: shiftDate(today, -1), progress: 50 })),
            "#ef4444",
            range.rangeStart,
            28,
            todayString(),
          ),
        ).toMatchObject({
          left: 14 * 28,
          width: 3 * 28,
          overdue: true,
        });
        vi.useRealTimers();
      });
    },
  );
});
