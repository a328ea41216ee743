import { describe, expect, it } from "vitest";
import { DEFAULT_TEMPLATE_SELECTION, TAG_TEMPLATE_GROUPS, importTagGroups, toggleSelection } from "./tagTemplates";
import type { ImportSnapshot } from "./tagTemplates";

// A tiny library that behaves like the store: categories get their creation
// time as order, tags are appended.
function library(categories: { id: string; name: string }[] = [], tags: { name: string; categoryId: string }[] = []) {
  let clock = 1000;
  const state = {
    tagCategories: categories.map((c, i) => ({ ...c, order: i + 1 })),
    tags: tags.map((t) => ({ ...t, color: "#000000" })),
  };
  const actions = {
    async addTagCategory(name: string) {
      await Promise.resolve();
      const id = `c${state.tagCategories.length + 1}`;
      state.tagCategories = [...state.tagCategories, { id, name, order: clock++ }];
      return id;
    },
    async addTag(name: string, color: string, categoryId: string) {
      await Promise.resolve();
      state.tags = [...state.tags, { name, color, categoryId }];
      return true;
    },
  };
  const snapshot = (): ImportSnapshot => ({ tagCategories: state.tagCategories, tags: state.tags });
  const run = (selection: readonly number[]) => importTagGroups(selection, snapshot(), actions);
  return { state, run };
}

const DEFAULT_CATEGORIES = [
  { id: "cat-1", name: "项目" },
  { id: "cat-2", name: "职能" },
  { id: "cat-3", name: "技能" },
  { id: "cat-4", name: "其他" },
];

describe("preset tag groups", () => {
  it("hold 15 groups and 133 tags with lowercase #rrggbb colours and no name twice within a group", () => {
    expect(TAG_TEMPLATE_GROUPS).toHaveLength(15);
    expect(TAG_TEMPLATE_GROUPS.map((g) => g.tags.length)).toEqual([14, 8, 5, 9, 12, 6, 10, 8, 10, 8, 8, 9, 10, 8, 8]);
    for (const g of TAG_TEMPLATE_GROUPS) {
      expect(new Set(g.tags.map((t) => t.name)).size).toBe(g.tags.length);
      for (const t of g.tags) expect(t.color).toMatch(/^#[0-9a-f]{6}$/);
    }
    expect(new Set(TAG_TEMPLATE_GROUPS.flatMap((g) => g.tags.map((t) => t.color))).size).toBe(17);
  });

  it("keep names with blanks and emoji whole", () => {
    expect(TAG_TEMPLATE_GROUPS[2]).toEqual({
      catName: "🚨 通用·优先级",
      tags: [
        { name: "🔴 P0·紧急", color: "#ef4444" },
        { name: "🟠 P1·高优先", color: "#f97316" },
        { name: "🟡 P2·中等", color: "#f59e0b" },
        { name: "🟢 P3·低优先", color: "#10b981" },
        { name: "⚪ 日常", color: "#94a3b8" },
      ],
    });
    expect(TAG_TEMPLATE_GROUPS[5].tags.at(-1)).toEqual({ name: "Tech Debt", color: "#a1a1aa" });
    expect(TAG_TEMPLATE_GROUPS[14].tags.at(-1)).toEqual({ name: "知识管理", color: "#a1a1aa" });
  });
});

describe("importTagGroups", () => {
  it("fills a fresh library with four categories and 36 tags in list order, and a second run adds nothing", async () => {
    const lib = library(DEFAULT_CATEGORIES);
    await lib.run(DEFAULT_TEMPLATE_SELECTION);
    expect(lib.state.tagCategories.slice(4).map((c) => c.name)).toEqual([
      "🏢 通用·任务类型",
      "📊 通用·工作阶段",
      "🚨 通用·优先级",
      "📄 通用·文档类型",
    ]);
    expect(lib.state.tags).toHaveLength(36);
    expect(lib.state.tags.map((t) => t.name)).toEqual(
      TAG_TEMPLATE_GROUPS.slice(0, 4).flatMap((g) => g.tags.map((t) => t.name)),
    );
    expect(lib.state.tags[0]).toEqual({ name: "需求分析", color: "#6366f1", categoryId: "c5" });
    // "会议纪要" lives in two groups and lands in both categories.
    expect(lib.state.tags.filter((t) => t.name === "会议纪要").map((t) => t.categoryId)).toEqual(["c5", "c8"]);

    await lib.run(DEFAULT_TEMPLATE_SELECTION);
    expect(lib.state.tagCategories).toHaveLength(8);
    expect(lib.state.tags).toHaveLength(36);
  });

  it("creates a new category when the preset one was renamed, and restores deleted or renamed tags", async () => {
    const lib = library(DEFAULT_CATEGORIES);
    await lib.run([5]);
    const agile = lib.state.tagCategories.at(-1)!;
    agile.name = "敏捷";
    await lib.run([5]);
    expect(lib.state.tagCategories.map((c) => c.name).slice(4)).toEqual(["敏捷", "🔄 研发·敏捷"]);
    expect(lib.state.tags).toHaveLength(12);

    const fresh = library(
      [{ id: "p", name: "🔄 研发·敏捷" }],
      [
        { name: "Epic", categoryId: "p" },
        { name: "故事", categoryId: "p" }, // "Story", renamed by the user
        { name: "Bug", categoryId: "other" }, // same name, another category
      ],
    );
    await fresh.run([5]);
    expect(fresh.state.tagCategories).toHaveLength(1);
    expect(fresh.state.tags.slice(3).map((t) => t.name)).toEqual(["Story", "Task", "Bug", "Spike", "Tech Debt"]);
  });

  it("follows the ticking order, and picks the last of same-named categories", async () => {
    let selection = toggleSelection([...DEFAULT_TEMPLATE_SELECTION], 0);
    for (const p of [1, 2, 3]) selection = toggleSelection(selection, p);
    selection = toggleSelection(selection, 14);
    selection = toggleSelection(selection, 5);
    expect(selection).toEqual([14, 5]);
    const lib = library();
    await lib.run(selection);
    expect(lib.state.tagCategories.map((c) => c.name)).toEqual(["🤝 咨询·任务", "🔄 研发·敏捷"]);

    const twins = library([
      { id: "a", name: "🔄 研发·敏捷" },
      { id: "b", name: "🔄 研发·敏捷" },
    ]);
    await twins.run([5]);
    expect(new Set(twins.state.tags.map((t) => t.categoryId))).toEqual(new Set(["b"]));
  });
});
