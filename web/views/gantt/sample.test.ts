import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { inTimeZone } from "../../store/testZones";
import { chartTask, dayDiff, fitRange, taskBounds } from "./chart";
import {
  addGanttWorkspace,
  getGanttProjects,
  getGanttTasks,
  getGanttWorkspaces,
  PROJECTS_KEY,
  TASKS_KEY,
} from "./records";
import { sampleDate, seedGanttSample } from "./sample";

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe.each(["Asia/Shanghai", "America/Los_Angeles"])("the sample plan in %s", (zone) => {
  const at = (parts: [number, number, number, number], fn: () => void | Promise<void>) =>
    inTimeZone(zone, () => {
      vi.useFakeTimers();
      vi.setSystemTime(new Date(parts[0], parts[1], parts[2], parts[3]));
      return fn();
    });

  it("fills an empty planner around today", async () => {
    await at([2026, 6, 29, 23], async () => {
      await seedGanttSample();
      const projects = getGanttProjects();
      const tasks = getGanttTasks();
      expect(projects.map((p) => [p.name, p.color, p.order, p.workspaceId])).toEqual([
        ["产品规划", "#6366f1", 0, ""],
        ["UI/UX 设计", "#ec4899", 1, ""],
        ["前端开发", "#3b82f6", 2, ""],
        ["后端开发", "#22c55e", 3, ""],
        ["测试与发布", "#f97316", 4, ""],
      ]);
      expect(tasks).toHaveLength(27);
      expect(tasks.map((t) => t.order)).toEqual([...Array(27).keys()]);
      expect(tasks[0]).toMatchObject({
        name: "市场调研与竞品分析",
        projectId: projects[0].id,
        startDate: "2026-07-01",
        endDate: "2026-07-13",
        progress: 100,
        status: "done",
      });
      expect(tasks[26]).toMatchObject({
        name: "灰度发布与监控上线",
        projectId: projects[4].id,
        startDate: "2026-08-20",
        endDate: "2026-08-28",
        notes: "10% → 50% → 100% 逐步放量",
      });
      const stored = JSON.parse(localStorage.getItem(TASKS_KEY) ?? "[]") as { notes?: string }[];
      expect("notes" in stored[0]).toBe(false);
      expect(stored[1].notes).toBe("含功能列表、用户故事、验收标准");

      const bounds = taskBounds(tasks.map(chartTask), "2026-07-29");
      expect(dayDiff(bounds.earliest, bounds.latest) + 1).toBe(59);
      expect(tasks.filter((t) => t.startDate <= "2026-07-29" && t.endDate >= "2026-07-29").map((t) => t.name)).toEqual([
        "产品路线图制定",
        "高保真原型设计",
        "组件库开发 (Button/Form/Table)",
        "状态管理 (Zustand)",
        "核心业务 API",
        "测试计划与用例编写",
      ]);
      // The view's first fit: three days before to six days after.
      expect(fitRange(bounds)).toEqual({ rangeStart: "2026-06-28", rangeDays: 68 });
    });
  });

  it("dates the sample on the local calendar across a year end", async () => {
    await at([2026, 0, 2, 0], async () => {
      expect(sampleDate(-28)).toBe("2025-12-05");
      expect(sampleDate(30)).toBe("2026-02-01");
      await seedGanttSample();
      expect(getGanttTasks()[0].startDate).toBe("2025-12-05");
    });
  });
});

describe("seeding without force", () => {
  it.each([
    ["stored projects", { [PROJECTS_KEY]: '[{"id":"p"}]' }],
    ["stored tasks without any project", { [PROJECTS_KEY]: "[]", [TASKS_KEY]: '[{"id":"t","projectId":"gone"}]' }],
    ["unreadable projects", { [PROJECTS_KEY]: "{broken" }],
    ["tasks that are no list", { [TASKS_KEY]: '{"id":"t"}' }],
    ["a list of non-records", { [TASKS_KEY]: "[null]" }],
  ])("leaves %s alone", async (_name, items) => {
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
    await seedGanttSample();
    for (const [k, v] of Object.entries(items)) expect(localStorage.getItem(k)).toBe(v);
  });

  it("fills lists stored empty", async () => {
    localStorage.setItem(PROJECTS_KEY, "[]");
    localStorage.setItem(TASKS_KEY, "");
    await seedGanttSample();
    expect(getGanttProjects()).toHaveLength(5);
  });
});

it("with force replaces every project and task but keeps the workspaces", async () => {
  const ws = await addGanttWorkspace("研发");
  localStorage.setItem(PROJECTS_KEY, JSON.stringify([{ id: "old", name: "旧", workspaceId: ws.id, order: 0 }]));
  localStorage.setItem(TASKS_KEY, "{broken");
  await seedGanttSample(true);
  expect(getGanttWorkspaces()).toEqual([ws]);
  const projects = getGanttProjects();
  expect(projects.map((p) => p.order)).toEqual([0, 1, 2, 3, 4]);
  expect(projects.every((p) => p.workspaceId === "")).toBe(true);
  expect(getGanttTasks()).toHaveLength(27);
  expect(localStorage.getItem(`${TASKS_KEY}-unreadable`)).toBe("{broken");
});
