import { describe, expect, it, vi } from "vitest";
import { loadCategories, loadEntries, loadLists, loadTags, normalizeTags } from "./storedLists";
import { DEFAULT_CATEGORIES, DEFAULT_TAGS } from "./seed";
import type { Tag } from "./types";
import { cleanStorageEachTest, get, keys, oldCategory, oldEntry, oldTag, parsed, put } from "./storedFixtures";

cleanStorageEachTest();

describe("loading the lists", () => {
  it("shows the seed when nothing is stored and stores only the categories", () => {
    const lists = loadLists();
    expect(lists.entries).toHaveLength(28);
    expect(lists.tags).toEqual(DEFAULT_TAGS);
    expect(lists.tagCategories).toEqual(DEFAULT_CATEGORIES);
    expect(keys()).toEqual(["sw-categories"]);
    expect(parsed("sw-categories")).toEqual(DEFAULT_CATEGORIES);
  });

  it("keeps stored empty lists of entries and tags, and replaces an empty category list", () => {
    put("sw-entries", "[]");
    put("sw-tags", "[]");
    put("sw-categories", "[]");
    const lists = loadLists();
    expect(lists.entries).toEqual([]);
    expect(lists.tags).toEqual([]);
    expect(lists.tagCategories).toEqual(DEFAULT_CATEGORIES);
    expect(parsed("sw-categories")).toEqual(DEFAULT_CATEGORIES);
    localStorage.removeItem("sw-entries");
    expect(loadEntries()).toHaveLength(28);
  });

  it.each([
    ["null", 0, 0],
    ['{"a":1}', 0, 0],
    ["42", 0, 0],
    ["{broken", 0, 10],
  ])("never overwrites a stored list text %j with the fallback", (text, entries, tags) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    put("sw-entries", text);
    put("sw-tags", text);
    put("sw-categories", text);
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const lists = loadLists();
    expect(setItem).not.toHaveBeenCalled();
    // No samples over entries gone bad; tags that are not JSON show the defaults.
    expect(lists.entries).toHaveLength(entries);
    expect(lists.tags).toHaveLength(tags);
    expect(lists.tagCategories).toEqual(DEFAULT_CATEGORIES);
    expect(get("sw-entries")).toBe(text);
    expect(get("sw-tags")).toBe(text);
    expect(get("sw-categories")).toBe(text);
  });

  it("shows broken entries with what they have, without writing", () => {
    const stored = [
      { id: "a", date: "2026-07-27", createdAt: 5, category: "plan", priority: "normal", order: 0, progress: 150 },
      null,
      { ...oldEntry, id: "b", tags: ["t", 7], progress: -3, heading: 4 },
      oldEntry,
    ];
    put("sw-entries", stored);
    const before = get("sw-entries");
    const entries = loadEntries();
    expect(entries).toHaveLength(3);
    expect(entries[0]).toMatchObject({ id: "a", content: "", tags: [], progress: 100 });
    expect(entries[1]).toMatchObject({ id: "b", tags: ["t"], progress: 0 });
    expect(entries[1]).not.toHaveProperty("heading");
    expect(entries[2]).toEqual(oldEntry);
    expect(get("sw-entries")).toBe(before);
  });
});

describe("normalizeTags", () => {
  it("rebuilds tags without categoryId or createdAt and rewrites sw-tags", () => {
    const list = [
      { id: "a", name: "A", color: "#111111", updatedAt: 9, extra: 1 },
      { ...oldTag, id: "b" },
      { id: "c", name: "C", color: "#333333", categoryId: "", createdAt: 3 },
      { id: "d", name: "D", color: "#444444", categoryId: "cat-2", createdAt: null },
    ] as unknown as Tag[];
    const out = normalizeTags(list);
    const now = Date.now();
    expect(out[0]).toEqual({ id: "a", name: "A", color: "#111111", categoryId: "cat-1", createdAt: now });
    expect(Object.keys(out[0])).toEqual(["id", "name", "color", "categoryId", "createdAt"]);
    expect(out[1]).toBe(list[1]);
    // An empty categoryId is present, so the tag is left as it is.
    expect(out[2]).toBe(list[2]);
    expect(out[3]).toEqual({ id: "d", name: "D", color: "#444444", categoryId: "cat-2", createdAt: now + 3 });
    expect(parsed("sw-tags")).toEqual(out);
  });

  it("writes nothing when no tag needs it", () => {
    normalizeTags([oldTag]);
    expect(get("sw-tags")).toBeNull();
  });

  it("is applied when the tags are loaded, and skips items that are not records", () => {
    put("sw-tags", [{ id: "a", name: "A", color: "#111111" }]);
    expect(loadTags()[0]).toMatchObject({ categoryId: "cat-1", createdAt: Date.now() });
    expect(parsed("sw-tags")).toEqual([
      { id: "a", name: "A", color: "#111111", categoryId: "cat-1", createdAt: Date.now() },
    ]);
    const withJunk = JSON.stringify([null, { id: "a", name: "A", color: "#111111" }]);
    put("sw-tags", withJunk);
    expect(loadTags()).toHaveLength(1);
    expect(get("sw-tags")).toBe(withJunk);
  });

  it("keeps stored categories and shows defaults for a list of non-records", () => {
    put("sw-categories", [oldCategory]);
    expect(loadCategories()).toEqual([oldCategory]);
    put("sw-categories", "[null]");
    expect(loadCategories()).toEqual(DEFAULT_CATEGORIES);
    expect(get("sw-categories")).toBe("[null]");
  });
});

describe("records without an id", () => {
  it("each get an id of their own, the same at every read until the list is saved", () => {
    const tag = { name: "无编号", color: "#10b981", categoryId: "cat-1", createdAt: 5, updatedAt: 5 };
    const cat = { name: "无编号分类", order: 9, createdAt: 5, updatedAt: 5 };
    put("sw-tags", [tag, { ...tag, id: "" }, tag]);
    put("sw-categories", [cat, { ...cat, id: null }]);
    const tags = loadTags().map((t) => t.id);
    const cats = loadCategories().map((c) => c.id);
    for (const ids of [tags, cats]) {
      expect(ids.every((id) => typeof id === "string" && id !== "")).toBe(true);
      expect(new Set(ids).size).toBe(ids.length);
    }
    expect(loadTags().map((t) => t.id)).toEqual(tags);
    expect(loadCategories().map((c) => c.id)).toEqual(cats);
  });
});
