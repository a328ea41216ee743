import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  loadCategories,
  loadEntries,
  loadJson,
  loadLists,
  loadTags,
  normalizeTags,
  repairCategoryRecord,
  repairTagRecord,
  runMigrations,
  saveJson,
} from "./persistence";
import { DEFAULT_CATEGORIES, DEFAULT_TAGS } from "./seed";
import type { Tag } from "./types";

const get = (k: string) => localStorage.getItem(k);
const put = (k: string, v: unknown) => localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
const parsed = (k: string) => JSON.parse(get(k) ?? "null") as unknown;

const oldEntry = {
  id: "a",
  content: "x",
  tags: [],
  category: "plan",
  progress: 0,
  priority: "normal",
  date: "2026-07-27",
  createdAt: 111,
  order: 0,
};
const oldTag = { id: "t", name: "T", color: "#000000", categoryId: "cat-1", createdAt: 222 };
const oldCategory = { id: "c", name: "C", order: 1, createdAt: 0 };

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 6, 29, 10, 0));
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function keys(): string[] {
  return Object.keys(localStorage).sort();
}

describe("runMigrations", () => {
  it("with nothing stored writes only the version", () => {
    runMigrations();
    expect(keys()).toEqual(["sw-version"]);
    expect(get("sw-version")).toBe("7");
  });

  // Each write of a key, in order, with the text written.
  const writes = () => {
    const seen: [string, string][] = [];
    const set = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k: string, v: string) {
      seen.push([k, v]);
      set.call(this, k, v);
    });
    return seen;
  };

  it("from version 5 backs up the lists, fills updatedAt, and drops the backup once the lists are stored", () => {
    put("sw-version", "5");
    put("sw-entries", [oldEntry, { ...oldEntry, id: "b", updatedAt: 999 }]);
    put("sw-tags", [oldTag]);
    put("sw-categories", [oldCategory]);
    const seen = writes();
    runMigrations();
    expect(seen.map(([k]) => k)).toEqual(["sw-data-backup-5", "sw-entries", "sw-tags", "sw-categories", "sw-version"]);
    expect(seen[0][1].startsWith('{"entries":[')).toBe(true);
    expect(JSON.parse(seen[0][1])).toEqual({
      entries: [oldEntry, { ...oldEntry, id: "b", updatedAt: 999 }],
      tags: [oldTag],
      categories: [oldCategory],
    });
    expect(keys()).toEqual(["sw-categories", "sw-entries", "sw-tags", "sw-version"]);
    expect(parsed("sw-entries")).toEqual([
      { ...oldEntry, updatedAt: 111 },
      { ...oldEntry, id: "b", updatedAt: 999 },
    ]);
    expect(parsed("sw-tags")).toEqual([{ ...oldTag, updatedAt: 222 }]);
    // Neither timestamp: the time the step ran.
    expect(parsed("sw-categories")).toEqual([{ ...oldCategory, updatedAt: Date.now() }]);
    expect(get("sw-version")).toBe("7");
  });

  describe.each([1, 2, 3, 4, 5, 6])("from version %i", (v) => {
    const tagged = { ...oldEntry, tags: ["tag-3"] };

    it("leaves absent lists absent, so the defaults still name the entries' tags", () => {
      put("sw-version", String(v));
      put("sw-entries", [tagged]);
      const seen = writes();
      runMigrations();
      expect(seen[0]).toEqual([
        `sw-data-backup-${v}`,
        `{"entries":${JSON.stringify([tagged])},"tags":[],"categories":[]}`,
      ]);
      expect(keys()).toEqual(["sw-entries", "sw-version"]);
      expect(parsed("sw-entries")).toEqual([{ ...tagged, updatedAt: 111 }]);
      const lists = loadLists();
      expect(lists.tags.find((t) => t.id === "tag-3")?.name).toBe("办公采购");
      expect(lists.tagCategories).toEqual(DEFAULT_CATEGORIES);
    });

    it("with nothing stored but the version leaves only the version", () => {
      put("sw-version", String(v));
      runMigrations();
      expect(keys()).toEqual(["sw-version"]);
      expect(loadEntries()).toHaveLength(28);
    });

    it("leaves unreadable text as it is, migrates the good lists and backs up the original texts", () => {
      put("sw-version", String(v));
      put("sw-entries", "{broken entries");
      put("sw-tags", "[{broken tags");
      put("sw-categories", [oldCategory]);
      const seen = writes();
      runMigrations();
      expect(get("sw-entries")).toBe("{broken entries");
      expect(get("sw-tags")).toBe("[{broken tags");
      expect(parsed("sw-categories")).toEqual([{ ...oldCategory, updatedAt: Date.now() }]);
      expect(seen[0][0]).toBe(`sw-data-backup-${v}`);
      expect(JSON.parse(seen[0][1])).toEqual({
        entries: "{broken entries",
        tags: "[{broken tags",
        categories: [oldCategory],
      });
      expect(get("sw-version")).toBe("7");
      expect(get(`sw-data-backup-${v}`)).toBeNull();
    });
  });

  it.each(["7", "9"])("at version %s touches nothing", (v) => {
    put("sw-version", v);
    put("sw-entries", [oldEntry]);
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    runMigrations();
    expect(setItem).not.toHaveBeenCalled();
    expect(parsed("sw-entries")).toEqual([oldEntry]);
  });

  it.each([null, "0", ""])("at version %j writes only the version", (v) => {
    if (v !== null) put("sw-version", v);
    put("sw-entries", [oldEntry]);
    runMigrations();
    expect(keys()).toEqual(["sw-entries", "sw-version"]);
    expect(parsed("sw-entries")).toEqual([oldEntry]);
    expect(get("sw-version")).toBe("7");
  });

  it("keeps the lists as loaded when a step fails", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    put("sw-version", "3");
    put("sw-entries", '{"not":"a list"}');
    put("sw-tags", [oldTag]);
    runMigrations();
    expect(error).toHaveBeenCalledWith("Migration to v7 failed:", expect.any(Error));
    expect(parsed("sw-backup-3")).toEqual({ entries: { not: "a list" }, tags: [oldTag], categories: [] });
    expect(parsed("sw-data-backup-3")).toEqual({ entries: { not: "a list" }, tags: [oldTag], categories: [] });
    expect(get("sw-categories")).toBeNull();
    expect(parsed("sw-entries")).toEqual({ not: "a list" });
    expect(parsed("sw-tags")).toEqual([oldTag]);
    expect(get("sw-version")).toBe("7");
  });

  it.each(["abc", "5x", "-1", "7.5"])("leaves everything alone for the version text %j", (v) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    put("sw-version", v);
    put("sw-entries", [oldEntry]);
    runMigrations();
    expect(keys()).toEqual(["sw-entries", "sw-version"]);
    expect(get("sw-version")).toBe(v);
    expect(parsed("sw-entries")).toEqual([oldEntry]);
  });

  it("does not go on when the backup cannot be stored", () => {
    put("sw-version", "5");
    put("sw-entries", [oldEntry]);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => runMigrations()).not.toThrow();
    vi.restoreAllMocks();
    expect(get("sw-version")).toBe("5");
    expect(parsed("sw-entries")).toEqual([oldEntry]);
  });

  // A storage that takes this many characters of keys and values in all.
  function quota(chars: number) {
    const set = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k: string, v: string) {
      let used = k.length + v.length;
      for (const key of Object.keys(localStorage)) if (key !== k) used += key.length + get(key)!.length;
      if (used > chars) throw new DOMException("full", "QuotaExceededError");
      set.call(this, k, v);
    });
  }

  it("makes room for lists that do not fit beside the backup, since they are still stored as they were", () => {
    put("sw-version", "5");
    put("sw-entries", [oldEntry]);
    const before = get("sw-entries")!;
    // Room for the backup beside the list, not for the migrated list (16 more) beside it.
    quota(2 * before.length + 80);
    runMigrations();
    expect(parsed("sw-entries")).toEqual([{ ...oldEntry, updatedAt: 111 }]);
    expect(keys()).toEqual(["sw-entries", "sw-version"]);
    expect(get("sw-version")).toBe("7");
  });

  it("leaves the version when a migrated list cannot be stored at all, and the next start tries again", () => {
    put("sw-version", "5");
    put("sw-entries", [oldEntry]);
    const before = get("sw-entries")!;
    const set = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k: string, v: string) {
      if (k === "sw-entries") throw new DOMException("refused", "SecurityError");
      set.call(this, k, v);
    });
    runMigrations();
    expect(get("sw-entries")).toBe(before);
    expect(get("sw-version")).toBe("5");
  });

  it("runs twice over the same data to the same lists", () => {
    put("sw-version", "6");
    put("sw-entries", [oldEntry]);
    runMigrations();
    const once = get("sw-entries");
    put("sw-version", "6");
    runMigrations();
    expect(get("sw-entries")).toBe(once);
  });
});

describe("loadJson and saveJson", () => {
  it.each([
    [null, "fb"],
    ["", "fb"],
    ["{broken", "fb"],
    ["null", null],
    ["[]", []],
    ['{"a":1}', { a: 1 }],
  ])("stored %j reads as %j", (text, expected) => {
    if (text !== null) put("k", text);
    expect(loadJson("k", "fb")).toEqual(expected);
  });

  it("ignores a refused write and keeps the old text", () => {
    put("k", "[1]");
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => saveJson("k", [2])).not.toThrow();
    const cyclic: { self?: unknown } = {};
    cyclic.self = cyclic;
    expect(() => saveJson("k", cyclic)).not.toThrow();
    vi.restoreAllMocks();
    expect(get("k")).toBe("[1]");
  });

  it("writes compact JSON with non-ASCII characters as they are", () => {
    saveJson("k", [{ name: "会务安排", n: 1 }]);
    expect(get("k")).toBe('[{"name":"会务安排","n":1}]');
  });
});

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

  it.each([
    ["a tag", repairTagRecord, { name: "x", color: "#000000", categoryId: "c", createdAt: 1 }],
    ["a category", repairCategoryRecord, { name: "x", order: 1, createdAt: 1 }],
  ])("%s from the server gets a fresh id", (_name, repair, record) => {
    let n = 0;
    const fresh = () => `fresh-${++n}`;
    expect(repair({ ...record, id: "" }, fresh)?.id).toBe("fresh-1");
    expect(repair(record, fresh)?.id).toBe("fresh-2");
    expect(repair({ ...record, id: 7 }, fresh)?.id).toBe("7");
  });
});
