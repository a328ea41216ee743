import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  addGanttProject,
  addGanttTask,
  addGanttWorkspace,
  deleteGanttProject,
  deleteGanttTask,
  deleteGanttWorkspace,
  getGanttProjects,
  getGanttTasks,
  getGanttWorkspaces,
  PROJECTS_KEY,
  statusIcon,
  storedCount,
  TASKS_KEY,
  updateGanttProject,
  updateGanttTask,
  WORKSPACES_KEY,
} from "./records";

const raw = (key: string) => localStorage.getItem(key);
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("reading the stored lists", () => {
  it.each([
    ["absent", null, [], 0],
    ["empty text", "", [], 0],
    ["not JSON", "{oops", [], null],
    ["a JSON object", '{"id":"p"}', [], null],
    ["a JSON text", '"list"', [], null],
    ["null", "null", [], null],
    ["a list with non-records", '[1,null,"x",[],{"id":"p"}]', [{ id: "p" }], 5],
  ])("%s", (_name, text, list, count) => {
    for (const [key, get] of [
      [WORKSPACES_KEY, getGanttWorkspaces],
      [PROJECTS_KEY, getGanttProjects],
      [TASKS_KEY, getGanttTasks],
    ] as const) {
      if (text !== null) localStorage.setItem(key, text);
      expect(get()).toEqual(list);
      expect(storedCount(key)).toBe(count);
      // Reading never rewrites what is stored.
      expect(raw(key)).toBe(text);
    }
  });

  it("reads the empty list when storage itself refuses", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    expect(getGanttProjects()).toEqual([]);
  });
});

describe("workspaces", () => {
  it("are appended in creation order and deleted without touching their projects", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1234);
    const a = await addGanttWorkspace("研发");
    const b = await addGanttWorkspace("市场");
    expect(a).toEqual({ id: expect.stringMatching(UUID) as string, name: "研发", createdAt: 1234 });
    const p = await addGanttProject("A", "#ef4444", b.id);
    await deleteGanttWorkspace(b.id);
    expect(getGanttWorkspaces()).toEqual([a]);
    expect(getGanttProjects()).toEqual([p]);
    expect(p.workspaceId).toBe(b.id);
  });
});

describe("projects", () => {
  it("take the stored count as order, never renumbered", async () => {
    const [a, b, c] = [
      await addGanttProject("A", "#ef4444"),
      await addGanttProject("B", "#ef4444"),
      await addGanttProject("C", "#ef4444"),
    ];
    expect([a.order, b.order, c.order]).toEqual([0, 1, 2]);
    await deleteGanttProject(a.id);
    expect((await addGanttProject("D", "#ef4444")).order).toBe(2);
  });

  it.each([
    [undefined, ""],
    ["", ""],
    ["ws-1", "ws-1"],
  ])("workspace %j is stored as %j", async (given, stored) => {
    expect(await addGanttProject("A", "#ef4444", given)).toMatchObject({
      workspaceId: stored,
      collapsed: false,
      color: "#ef4444",
    });
  });

  it("update lays the patch over the project and nothing else", async () => {
    const p = await addGanttProject("A", "#ef4444");
    await addGanttProject("B", "#3b82f6");
    await updateGanttProject(p.id, { collapsed: true });
    expect(getGanttProjects()[0]).toEqual({ ...p, collapsed: true });
    const before = raw(PROJECTS_KEY);
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    await updateGanttProject("nobody", { name: "x" });
    expect(setItem).not.toHaveBeenCalled();
    expect(raw(PROJECTS_KEY)).toBe(before);
  });

  it("deletion takes the project's tasks along and writes both lists even for an unknown id", async () => {
    const a = await addGanttProject("A", "#ef4444");
    const b = await addGanttProject("B", "#ef4444");
    await addGanttTask(a.id, "a1", "2026-07-01", "2026-07-02", 0, "pending");
    const keep = await addGanttTask(b.id, "b1", "2026-07-01", "2026-07-02", 0, "pending");
    await addGanttTask(a.id, "a2", "2026-07-01", "2026-07-02", 0, "pending");
    await deleteGanttProject(a.id);
    expect(getGanttProjects().map((p) => p.id)).toEqual([b.id]);
    expect(getGanttTasks()).toEqual([JSON.parse(JSON.stringify(keep))]);

    localStorage.setItem(PROJECTS_KEY, "broken");
    localStorage.setItem(TASKS_KEY, "broken");
    await deleteGanttProject("nobody");
    expect(raw(PROJECTS_KEY)).toBe("[]");
    expect(raw(TASKS_KEY)).toBe("[]");
    // The text it could not read is kept aside, not lost.
    expect(raw(`${PROJECTS_KEY}-unreadable`)).toBe("broken");
    expect(raw(`${TASKS_KEY}-unreadable`)).toBe("broken");
  });
});

describe("tasks", () => {
  it("count every project's tasks for their order", async () => {
    const a = await addGanttProject("A", "#ef4444");
    for (let i = 0; i < 14; i++) await addGanttTask(a.id, `t${i}`, "2026-07-01", "2026-07-01", 0, "pending");
    const b = await addGanttProject("B", "#ef4444");
    await addGanttTask(b.id, "first", "2026-07-01", "2026-07-01", 0, "pending");
    expect((await addGanttTask(b.id, "second", "2026-07-01", "2026-07-01", 0, "pending")).order).toBe(15);
  });

  it("are stored as given, without a notes field when none is given", async () => {
    vi.spyOn(Date, "now").mockReturnValue(99);
    const t = await addGanttTask("p", "", "", "2026-01-01", 150, "blocked");
    const [stored] = JSON.parse(raw(TASKS_KEY) ?? "[]") as object[];
    expect(stored).toEqual({
      id: t.id,
      projectId: "p",
      name: "",
      startDate: "",
      endDate: "2026-01-01",
      progress: 150,
      status: "blocked",
      order: 0,
      createdAt: 99,
    });
    expect("notes" in stored).toBe(false);
    await updateGanttTask(t.id, { notes: "记一笔" });
    expect(getGanttTasks()[0].notes).toBe("记一笔");
  });

  it("deletion of an unknown id leaves the list as it was", async () => {
    const t = await addGanttTask("p", "x", "2026-07-01", "2026-07-01", 0, "pending");
    await deleteGanttTask("nobody");
    expect(getGanttTasks().map((x) => x.id)).toEqual([t.id]);
    await deleteGanttTask(t.id);
    expect(getGanttTasks()).toEqual([]);
  });

  it("a failing write reaches the caller and keeps the stored text", async () => {
    await addGanttTask("p", "x", "2026-07-01", "2026-07-01", 0, "pending");
    const before = raw(TASKS_KEY);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await expect(addGanttTask("p", "y", "2026-07-01", "2026-07-01", 0, "pending")).rejects.toThrow("not stored");
    vi.restoreAllMocks();
    expect(raw(TASKS_KEY)).toBe(before);
  });
});

it.each([
  ["pending", "⏳"],
  ["in-progress", "🔄"],
  ["done", "✅"],
  ["blocked", "⚠️"],
  ["toString", "⏳"],
  [undefined, "⏳"],
])("statusIcon(%j) is %s", (status, icon) => {
  expect(statusIcon(status)).toBe(icon);
});
