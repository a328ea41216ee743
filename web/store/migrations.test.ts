import { describe, expect, it, vi } from "vitest";
import { runMigrations } from "./migrations";
import { loadEntries, loadLists } from "./storedLists";
import { DEFAULT_CATEGORIES } from "./seed";
import { cleanStorageEachTest, get, keys, oldCategory, oldEntry, oldTag, parsed, put } from "./storedFixtures";

cleanStorageEachTest();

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
