import { describe, expect, it } from "vitest";
import { isStoredTask, modalTitle, projectStartValues, taskStartValues } from "./itemForm";
import { editedTask, project } from "./ganttFixtures";
import type { GanttProject, GanttTask } from "./records";

const TODAY = "2026-07-29";
const PROJECTS = [project("p1"), project("p2")];
const stored = editedTask();

describe("project fields", () => {
  it.each([
    ["a new project", null, { name: "", color: "#ef4444" }],
    ["an edited project", { ...project("x"), name: "官网", color: "#84cc16" }, { name: "官网", color: "#84cc16" }],
    ["a project without a colour", { ...project("x"), color: undefined }, { name: "x", color: "#ef4444" }],
    ["a project with a colour that is no #rrggbb", { ...project("x"), color: "red" }, { name: "x", color: "#ef4444" }],
  ])("%s", (_name, project, values) => {
    expect(projectStartValues(project as GanttProject | null)).toEqual(values);
  });
});

describe("task fields", () => {
  it.each([
    [
      "a new task",
      null,
      { projectId: "p1", name: "", startDate: TODAY, endDate: TODAY, progress: 0, status: "pending", notes: "" },
    ],
    [
      "a preset on a project",
      { projectId: "p2" },
      { projectId: "p2", name: "", startDate: TODAY, endDate: TODAY, progress: 0, status: "pending", notes: "" },
    ],
    [
      "a stored task",
      stored,
      {
        projectId: "p2",
        name: "联调",
        startDate: "2026-07-01",
        endDate: "2026-07-09",
        progress: 35,
        status: "blocked",
        notes: "等接口",
      },
    ],
    [
      "a stored task with empty or broken values",
      {
        ...stored,
        projectId: "gone",
        name: "",
        startDate: "",
        endDate: "2026/07/09",
        progress: 0,
        status: "later",
        notes: undefined,
      },
      { projectId: "gone", name: "", startDate: TODAY, endDate: TODAY, progress: 0, status: "pending", notes: "" },
    ],
    ["a stored task with a progress out of range", { ...stored, progress: 140 }, { progress: 100 }],
  ])("%s", (_name, task, values) => {
    expect(taskStartValues(task as GanttTask | null, PROJECTS, TODAY)).toMatchObject(values);
  });

  it("has no project to preset when none is stored", () => {
    expect(taskStartValues(null, [], TODAY).projectId).toBe("");
  });
});

it.each([
  ["project", false, "新建项目", "创建"],
  ["project", true, "编辑项目", "保存"],
  ["task", false, "新建任务", "创建"],
  ["task", true, "编辑任务", "保存"],
] as const)("mode %s, editing %s: %s / %s", (mode, editing, title, action) => {
  expect(modalTitle(mode, editing)).toEqual({ title, action });
});

it("a task is stored only when it has an id", () => {
  expect([
    isStoredTask(stored),
    isStoredTask({ projectId: "p1" }),
    isStoredTask(null),
    isStoredTask({ ...stored, id: "" }),
  ]).toEqual([true, false, false, false]);
});
