import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  PUSH_DELAY_MS,
  SAVE_ERROR_TEXTS,
  resetAppStoreForTests,
  selectFilteredEntries,
  selectSearchResults,
  prepareSearch,
  recordWritesAnswered,
  useAppStore,
} from "./appStore";
import { entryOf } from "./entryFixture";
import { compareEntries, sortedEntries } from "./entryOrder";
import { pendingChanges, pendingDeletions, resetSyncForTests } from "./syncBooks";
import { connectSyncClient } from "./syncPush";
import { fakeShellStorage } from "./testing";
import { writeItem } from "./storage";
import type { Entry, Tag, TagCategory } from "./types";

const NOW = new Date(2026, 6, 29, 10, 0).getTime(); // Wednesday 2026-07-29, local

function entry(id: string, over: Partial<Entry> = {}): Entry {
  return entryOf({ id, content: `note ${id}`, date: "2026-07-27", createdAt: 100, updatedAt: 100, ...over });
}
function tag(id: string, over: Partial<Tag> = {}): Tag {
  return { id, name: id.toUpperCase(), color: "#123456", categoryId: "cat-1", createdAt: 1, updatedAt: 1, ...over };
}
function category(id: string, order: number, over: Partial<TagCategory> = {}): TagCategory {
  return { id, name: id, order, createdAt: order, updatedAt: order, ...over };
}

const state = () => useAppStore.getState();
const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? "null") as unknown;
const pushes = vi.fn(async () => ({ ok: true }));

function seedStore(lists: { entries?: Entry[]; tags?: Tag[]; categories?: TagCategory[] }): void {
  localStorage.clear();
  if (lists.entries) localStorage.setItem("sw-entries", JSON.stringify(lists.entries));
  if (lists.tags) localStorage.setItem("sw-tags", JSON.stringify(lists.tags));
  if (lists.categories) localStorage.setItem("sw-categories", JSON.stringify(lists.categories));
  resetAppStoreForTests();
  localStorage.clear();
}

function logIn(): void {
  state().setSyncMeta({ cardKey: "key", token: "token" });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  resetSyncForTests();
  pushes.mockClear();
  connectSyncClient(pushes);
  seedStore({ entries: [entry("a"), entry("b")], tags: [tag("t1"), tag("t2")], categories: [category("cat-1", 1)] });
  logIn();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("entry actions", () => {
  it("addEntry with only content, tags and category fills the defaults, stands first and pushes once", async () => {
    await state().addEntry("写周报", [], "plan");
    const added = state().entries[0];
    expect(added).toEqual({
      id: expect.any(String) as string,
      content: "写周报",
      tags: [],
      category: "plan",
      progress: 0,
      priority: "normal",
      date: "2026-07-29",
      createdAt: NOW,
      updatedAt: NOW,
      order: 0,
    });
    expect(Object.keys(added)).not.toContain("heading");
    expect(Object.keys(added)).not.toContain("dueDate");
    expect(added.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect((stored("sw-entries") as Entry[]).map((e) => e.id)).toEqual([added.id, "a", "b"]);
    vi.advanceTimersByTime(PUSH_DELAY_MS - 1);
    expect(pushes).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(pushes).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["progress", undefined, 100],
    ["progress", 0, 0],
    ["risk", undefined, 0],
    ["plan", 35, 35],
  ] as const)("addEntry of category %s with progress %s gives %i", async (cat, given, expected) => {
    await state().addEntry("x", ["t1"], cat, undefined, undefined, undefined, undefined, given);
    expect(state().entries[0].progress).toBe(expected);
  });

  it("addEntry keeps the given fields in record order and drops empty ones", async () => {
    await state().addEntry("x", ["t2", "t1"], "risk", "2026-07-20", "标题", "important", "2026-08-01", 10);
    expect(Object.keys(state().entries[0])).toEqual([
      "id",
      "content",
      "heading",
      "tags",
      "category",
      "progress",
      "priority",
      "dueDate",
      "date",
      "createdAt",
      "updatedAt",
      "order",
    ]);
    expect(state().entries[0]).toMatchObject({
      heading: "标题",
      tags: ["t2", "t1"],
      priority: "important",
      dueDate: "2026-08-01",
      date: "2026-07-20",
    });
    await state().addEntry("y", [], "plan", "", "", undefined, "");
    expect(Object.keys(state().entries[0])).not.toEqual(expect.arrayContaining(["heading"]));
    expect(state().entries[0].date).toBe("2026-07-29");
    expect(state().entries[0]).not.toHaveProperty("dueDate");
  });

  it("updateEntry merges the patch, removes fields given as undefined and stamps the time", async () => {
    const before = state().entries;
    await state().updateEntry("a", { content: "new", heading: "h" });
    vi.setSystemTime(NOW + 5);
    await state().updateEntry("a", { heading: undefined, progress: 40 });
    const [a, b] = state().entries;
    expect(a).toEqual({ ...entry("a"), content: "new", progress: 40, updatedAt: NOW + 5 });
    expect(a).not.toHaveProperty("heading");
    expect(b).toBe(before[1]);
    expect(before[0]).toEqual(entry("a"));
    expect(stored("sw-entries")).toEqual(state().entries);
  });

  it("an unknown id still writes the list and schedules a push", async () => {
    await state().updateEntry("nope", { content: "x" });
    expect(stored("sw-entries")).toEqual([entry("a"), entry("b")]);
    await state().deleteEntry("nope");
    expect(pendingDeletions()).toEqual([{ type: "entry", id: "nope", updatedAt: NOW }]);
    vi.advanceTimersByTime(PUSH_DELAY_MS);
    expect(pushes).toHaveBeenCalledTimes(1);
  });

  it("deleteEntry records the tombstone first, then removes every entry of that id", async () => {
    seedStore({ entries: [entry("a"), entry("b"), entry("a", { content: "dup" })] });
    logIn();
    await state().deleteEntry("a");
    expect(state().entries.map((e) => e.id)).toEqual(["b"]);
    expect(stored("sw-entries")).toEqual([entry("b")]);
    expect(pendingDeletions()).toEqual([{ type: "entry", id: "a", updatedAt: NOW }]);
  });

  it.each([
    [150, 100],
    [-5, 0],
    [55, 55],
    [33.4, 33],
  ])("setEntryProgress(%d) stores %d and schedules a push like any other change", async (value, expected) => {
    await state().setEntryProgress("b", value);
    expect(state().entries[1]).toMatchObject({ progress: expected, updatedAt: NOW });
    expect((stored("sw-entries") as Entry[])[1].progress).toBe(expected);
    vi.advanceTimersByTime(PUSH_DELAY_MS);
    expect(pushes).toHaveBeenCalledTimes(1);
  });

  it("does not take a change that storage refuses, and says why until a later write lands", async () => {
    const before = state().entries;
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(await state().addEntry("x", [], "plan")).toBe(false);
    expect(await state().updateEntry("a", { content: "changed" })).toBe(false);
    expect(await state().deleteEntry("a")).toBe(false);
    expect(state().entries).toBe(before);
    expect(pendingDeletions()).toEqual([]);
    expect(state().saveError).toEqual({ reason: "quota", message: SAVE_ERROR_TEXTS.quota });
    setItem.mockRestore();
    expect(await state().addEntry("x", [], "plan")).toBe(true);
    expect(state().saveError).toBeNull();
    expect((stored("sw-entries") as Entry[]).map((e) => e.content)[0]).toBe("x");
  });

  it("puts back a list it stored when the next list of the same change is refused", async () => {
    const tagsBefore = localStorage.getItem("sw-tags");
    const real = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
      if (key === "sw-entries") throw new DOMException("full", "QuotaExceededError");
      real.call(this, key, value);
    });
    expect(await state().deleteTag("t1")).toBe(false);
    expect(localStorage.getItem("sw-tags")).toBe(tagsBefore);
    expect(state().tags.some((t) => t.id === "t1")).toBe(true);
  });
});

describe("with the shell's storage behind the page", () => {
  let shell: ReturnType<typeof fakeShellStorage>;
  beforeEach(() => {
    shell = fakeShellStorage();
  });
  afterEach(() => vi.unstubAllGlobals());

  const contents = () => state().entries.map((e) => e.content);

  it("shows a change once it is on disk, and a change made meanwhile keeps the one before it", async () => {
    const first = state().addEntry("一", [], "plan");
    const second = state().updateEntry("a", { content: "改" });
    expect(contents()).toEqual(["note a", "note b"]);
    await shell.commit();
    expect(await first).toBe(true);
    expect(contents()).toEqual(["一", "note a", "note b"]);
    await shell.commit();
    expect(await second).toBe(true);
    expect(contents()).toEqual(["一", "改", "note b"]);
    expect((stored("sw-entries") as Entry[]).map((e) => e.content)).toEqual(["一", "改", "note b"]);
  });

  it.each([
    ["full", SAVE_ERROR_TEXTS.full],
    ["read-only", SAVE_ERROR_TEXTS["read-only"]],
    ["locked", SAVE_ERROR_TEXTS.locked],
    ["io", SAVE_ERROR_TEXTS.io],
    ["too-large", SAVE_ERROR_TEXTS["too-large"]],
    ["unavailable", SAVE_ERROR_TEXTS.unavailable],
    ["no such code", SAVE_ERROR_TEXTS.io],
  ])("a write refused as %s is not taken, and the notice says why", async (code, text) => {
    const before = state().entries;
    const saving = state().addEntry("x", [], "plan");
    await shell.refuse(code, "系统的话");
    expect(await saving).toBe(false);
    expect(state().entries).toBe(before);
    expect(state().saveError?.message).toBe(`${text}（系统的话）`);
    expect(localStorage.getItem("sw-entries")).toBeNull();
    expect(pushes).not.toHaveBeenCalled();
  });

  it("keeps its own change on its way and the list another window stored meanwhile, both", async () => {
    const deleting = state().deleteEntry("b");
    const other = [entry("n", { content: "另一窗口的" }), entry("a"), entry("b")];
    localStorage.setItem("sw-entries", JSON.stringify(other));
    expect(state().reloadEntries()).toBe(true);
    await shell.commit("sw-entries");
    expect(await deleting).toBe(true);
    await shell.commit("sw-entries");
    await recordWritesAnswered();
    expect(state().entries.map((e) => e.id)).toEqual(["a", "n"]);
    expect((stored("sw-entries") as Entry[]).map((e) => e.id)).toEqual(["a", "n"]);
  });

  it("says a write that was not waited for when the disk refuses it later", async () => {
    expect(writeItem("sw-version", "7")).toBe(true);
    expect(localStorage.getItem("sw-version")).toBe("7");
    await shell.refuse("full", "");
    expect(localStorage.getItem("sw-version")).toBeNull();
    expect(state().saveError?.message).toBe(SAVE_ERROR_TEXTS.full);
  });

  it("puts back a list it stored when the other list of the same change is refused", async () => {
    const tagsBefore = JSON.stringify([tag("t1"), tag("t2")]);
    localStorage.setItem("sw-tags", tagsBefore);
    const deleting = state().deleteTag("t1");
    await shell.commit("sw-tags");
    await shell.refuse("full", "", "sw-entries");
    expect(shell.waiting()).toEqual(["sw-tags"]);
    await shell.commit("sw-tags");
    expect(await deleting).toBe(false);
    expect(localStorage.getItem("sw-tags")).toBe(tagsBefore);
    expect(state().tags.map((t) => t.id)).toEqual(["t1", "t2"]);
    expect(pendingDeletions()).toEqual([]);
  });
});

describe("push timer", () => {
  it("sends one push 1.5 s after the last of a burst of edits, with their combined result", async () => {
    let seen: string[] = [];
    connectSyncClient(async () => {
      seen = state().entries.map((e) => e.content);
      return { ok: true };
    });
    await state().addEntry("one", [], "plan");
    vi.advanceTimersByTime(200);
    await state().updateEntry("a", { content: "two" });
    vi.advanceTimersByTime(200);
    await state().addTag("new", "#abcdef", "cat-1");
    vi.advanceTimersByTime(200);
    await state().updateTag("t1", { name: "x" });
    vi.advanceTimersByTime(200);
    await state().addEntry("five", [], "risk");
    vi.advanceTimersByTime(PUSH_DELAY_MS - 1);
    expect(seen).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(seen).toEqual(["five", "one", "two", "note b"]);
    await vi.advanceTimersByTimeAsync(10 * PUSH_DELAY_MS);
    expect(seen).toHaveLength(4);
  });

  it("sends nothing without a sync login and ignores a failing push", async () => {
    state().setSyncMeta({ token: null });
    await state().addEntry("x", [], "plan");
    await vi.advanceTimersByTimeAsync(PUSH_DELAY_MS);
    expect(pushes).not.toHaveBeenCalled();
    logIn();
    connectSyncClient(async () => {
      throw new Error("offline");
    });
    await state().addEntry("y", [], "plan");
    await vi.advanceTimersByTimeAsync(PUSH_DELAY_MS);
    expect(state().entries).toHaveLength(4);
  });

  it.each([
    ["addTagCategory", () => state().addTagCategory("c")],
    ["updateTagCategory", () => state().updateTagCategory("cat-1", { name: "n" })],
    ["deleteTag", () => state().deleteTag("t1")],
    ["deleteEntry", () => state().deleteEntry("a")],
    ["setEntryProgress", () => state().setEntryProgress("a", 50)],
    // Its deletion and the tags it moves would otherwise wait for some unrelated edit.
    ["deleteTagCategory", () => state().deleteTagCategory("cat-1")],
  ])("%s schedules a push", async (_name, act) => {
    await act();
    vi.advanceTimersByTime(PUSH_DELAY_MS);
    expect(pushes).toHaveBeenCalledTimes(1);
  });
});

describe("tag and category actions", () => {
  it("addTag appends a stamped tag", async () => {
    await state().addTag("会议", "#ef4444", "cat-2");
    const t = state().tags[2];
    expect(t).toEqual({
      id: expect.any(String) as string,
      name: "会议",
      color: "#ef4444",
      categoryId: "cat-2",
      createdAt: NOW,
      updatedAt: NOW,
    });
    expect(stored("sw-tags")).toEqual(state().tags);
  });

  it("deleteTag removes the id from every entry without stamping them, writing tags before entries", async () => {
    seedStore({
      entries: [entry("a", { tags: ["t1", "t2", "t1"] }), entry("b", { tags: ["t2"] })],
      tags: [tag("t1"), tag("t2")],
    });
    const untouched = state().entries[1];
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    await state().deleteTag("t1");
    const written = setItem.mock.calls.map((c) => c[0]).filter((k) => !k.startsWith("sw-sync-"));
    expect(written).toEqual(["sw-tags", "sw-entries"]);
    expect(state().tags.map((t) => t.id)).toEqual(["t2"]);
    expect(state().entries[0]).toEqual(entry("a", { tags: ["t2"] }));
    expect(state().entries[1]).toBe(untouched);
    expect(pendingDeletions()).toEqual([{ type: "tag", id: "t1", updatedAt: NOW }]);
  });

  it("addTagCategory returns the id, and calls in a row build on each other", async () => {
    const ids: string[] = [];
    for (const name of ["组一", "组二"]) {
      vi.setSystemTime(Date.now() + 1);
      const id = (await state().addTagCategory(name))!;
      ids.push(id);
      await state().addTag(`${name}标签`, "#000000", id);
    }
    expect(
      state()
        .tagCategories.slice(1)
        .map((c) => [c.id, c.name, c.order]),
    ).toEqual([
      [ids[0], "组一", NOW + 1],
      [ids[1], "组二", NOW + 2],
    ]);
    expect(
      state()
        .tags.slice(2)
        .map((t) => t.categoryId),
    ).toEqual(ids);
    expect((stored("sw-categories") as TagCategory[]).length).toBe(3);
  });

  it("updateTagCategory patches and stamps", async () => {
    await state().updateTagCategory("cat-1", { name: "重命名" });
    expect(state().tagCategories[0]).toEqual({ ...category("cat-1", 1), name: "重命名", updatedAt: NOW });
    expect(stored("sw-categories")).toEqual(state().tagCategories);
  });

  it.each([
    ["the lowest order wins", [category("late", NOW), category("two", 2), category("one", 1)], "one", "two"],
    ["a tie goes to the earlier in the list", [category("one", 1), category("b", 5), category("a", 5)], "one", "b"],
    ["none left falls back to the default categories", [category("only", 1)], "only", "cat-1"],
  ])("deleteTagCategory: %s", async (_name, categories, removed, target) => {
    seedStore({ tags: [tag("x", { categoryId: removed }), tag("y", { categoryId: "other" })], categories });
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    await state().deleteTagCategory(removed);
    expect(setItem.mock.calls.map((c) => c[0]).filter((k) => !k.startsWith("sw-sync-"))).toEqual([
      "sw-categories",
      "sw-tags",
    ]);
    expect(state().tagCategories.map((c) => c.id)).not.toContain(removed);
    // The move is stamped and sent, so that every device and the server agree.
    expect(state().tags[0]).toEqual(tag("x", { categoryId: target, updatedAt: NOW }));
    expect(state().tags[1].categoryId).toBe("other");
    expect([...pendingChanges().tag.keys()]).toEqual(["x"]);
    expect(pendingDeletions()).toEqual([{ type: "tagCategory", id: removed, updatedAt: NOW }]);
    if (categories.length > 1) return;
    // Stamped after the deletion and due for the push, so the server and every device end with them.
    expect(state().tagCategories.map((c) => [c.id, c.updatedAt])).toEqual(
      ["cat-1", "cat-2", "cat-3", "cat-4"].map((id) => [id, NOW + 1]),
    );
    expect([...pendingChanges().tagCategory.keys()]).toEqual(["cat-1", "cat-2", "cat-3", "cat-4"]);
    expect(state().tags[0].categoryId).toBe("cat-1");
  });
});

describe("interface and sync actions", () => {
  it("setActiveView clears the tag filter and the range", () => {
    state().setSelectedTagId("t1");
    state().setSelectedDateRange({ start: "2026-07-27", end: "2026-08-02" });
    state().setActiveView("timeline");
    expect(state()).toMatchObject({ activeView: "timeline", selectedTagId: null, selectedDateRange: null });
  });

  it.each([
    [true, { right: 10, bottom: 20 }, { right: 10, bottom: 20 }],
    [true, undefined, null],
    [false, { right: 10, bottom: 20 }, null],
  ])("setSearchOpen(%s, %j) leaves the rectangle %j", (open, rect, expected) => {
    state().setSearchOpen(true, { right: 1, bottom: 1 });
    state().setSearchOpen(open, rect);
    expect(state().searchOpen).toBe(open);
    expect(state().searchButtonRect).toEqual(expected);
  });

  it("setSyncMeta merges into a new object and starts from the defaults", () => {
    resetAppStoreForTests();
    const before = state().syncMeta;
    expect(before).toEqual({
      lastSyncAt: null,
      lastPushAt: null,
      serverUrl: "http://127.0.0.1:3000",
      deviceId: "",
      cardKey: "",
      token: null,
      wsConnected: false,
      loginLost: false,
      refused: 0,
    });
    state().setSyncMeta({ wsConnected: true });
    expect(state().syncMeta).not.toBe(before);
    expect(state().syncMeta).toEqual({ ...before, wsConnected: true });
  });

  it("interface actions set their field and write nothing, push nothing", () => {
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const range = { start: "2026-07-27", end: "2026-08-02" };
    state().setQuickEntryOpen(true);
    state().setSearchQuery(" q ");
    state().setSelectedTagId("t2");
    state().setSelectedDateRange(range);
    state().setActiveView("stats");
    state().setSelectedDateRange(range);
    expect(state()).toMatchObject({
      quickEntryOpen: true,
      searchQuery: " q ",
      selectedTagId: null,
      activeView: "stats",
    });
    expect(state().selectedDateRange).toBe(range);
    expect(setItem).not.toHaveBeenCalled();
    vi.advanceTimersByTime(10 * PUSH_DELAY_MS);
    expect(pushes).not.toHaveBeenCalled();
  });

  it("a direct state update writes nothing and schedules no push", () => {
    state().setSyncMeta({ token: "t" });
    useAppStore.setState({ entries: [entry("z")] });
    expect(localStorage.getItem("sw-entries")).toBeNull();
    vi.advanceTimersByTime(10 * PUSH_DELAY_MS);
    expect(pushes).not.toHaveBeenCalled();
  });
});

describe("merges", () => {
  const local = [
    entry("a", { updatedAt: 10 }),
    entry("b", { updatedAt: undefined }),
    entry("c", { updatedAt: 10 }),
    entry("d", { updatedAt: 30 }),
  ];

  it("replace on a later or equal updatedAt, ignore an older one, keep places, append new ids, and save", async () => {
    seedStore({ entries: local });
    const incoming = [
      entry("new1", { updatedAt: 1 }),
      entry("a", { content: "tie", updatedAt: 10 }),
      entry("b", { content: "both missing", updatedAt: undefined }),
      entry("c", { content: "older", updatedAt: 9 }),
      entry("d", { content: "missing", updatedAt: undefined }),
      entry("new2", { updatedAt: 2 }),
    ];
    await state().mergeRemoteEntries(incoming);
    expect(state().entries.map((e) => `${e.id}:${e.content}`)).toEqual([
      "a:tie",
      "b:both missing",
      "c:note c",
      "d:note d",
      "new1:note new1",
      "new2:note new2",
    ]);
    expect(state().entries[0]).toBe(incoming[1]);
    expect(stored("sw-entries")).toEqual(state().entries);
    vi.advanceTimersByTime(10 * PUSH_DELAY_MS);
    expect(pushes).not.toHaveBeenCalled();
  });

  it("a merged record survives a reload of the entries", async () => {
    await state().mergeRemoteEntries([entry("remote", { updatedAt: 5 })]);
    resetAppStoreForTests();
    expect(state().entries.map((e) => e.id)).toEqual(["a", "b", "remote"]);
  });

  it("merges tags and categories by the same rule into their own keys", async () => {
    await state().mergeRemoteTags([tag("t2", { name: "newer", updatedAt: 2 }), tag("t3")]);
    await state().mergeRemoteCategories([category("cat-1", 1, { name: "older", updatedAt: 0 }), category("cat-9", 9)]);
    expect(state().tags.map((t) => t.name)).toEqual(["T1", "newer", "T3"]);
    expect(state().tagCategories.map((c) => c.name)).toEqual(["cat-1", "cat-9"]);
    expect(stored("sw-tags")).toEqual(state().tags);
    expect(stored("sw-categories")).toEqual(state().tagCategories);
  });

  it("shows a received entry without content or tags instead of failing", async () => {
    await state().mergeRemoteEntries([
      { id: "bare", date: "2026-07-29", createdAt: 1, category: "plan", updatedAt: 3 } as unknown as Entry,
      null as unknown as Entry,
    ]);
    const bare = state().entries[2];
    expect(bare).toMatchObject({ id: "bare", content: "", tags: [], progress: 0 });
    state().setSearchQuery("b");
    expect(() => selectSearchResults(state())).not.toThrow();
  });
});

describe("selectors", () => {
  const list = [
    entry("old", { date: "2026-07-20", createdAt: 1, tags: ["t1"] }),
    entry("x1", { date: "2026-07-28", createdAt: 5, tags: ["t2"], content: "Team meeting" }),
    entry("x2", { date: "2026-07-28", createdAt: 5, tags: ["t1"] }),
    entry("y", { date: "2026-07-28", createdAt: 9, content: "预算" }),
    entry("end", { date: "2026-08-02", createdAt: 2, tags: ["t1", "ghost"], heading: "mtg heading" }),
  ];

  beforeEach(() => {
    seedStore({ entries: list, tags: [tag("t1", { name: "会议" }), tag("t2", { name: "Budget" })] });
  });

  const ids = (l: Entry[]) => l.map((e) => e.id);

  it("orders by date, then createdAt, ties in list order", () => {
    expect(ids(selectFilteredEntries(state()))).toEqual(["end", "y", "x1", "x2", "old"]);
  });

  it.each([
    ["a tag, every date", "t1", null, ["end", "x2", "old"]],
    ["a range, both ends in", null, { start: "2026-07-28", end: "2026-08-02" }, ["end", "y", "x1", "x2"]],
    ["both", "t1", { start: "2026-07-21", end: "2026-08-02" }, ["end", "x2"]],
    ["an empty range", null, { start: "2026-08-03", end: "2026-08-01" }, []],
  ])("filters by %s", (_name, tagId, range, expected) => {
    useAppStore.setState({ selectedTagId: tagId, selectedDateRange: range });
    expect(ids(selectFilteredEntries(state()))).toEqual(expected);
  });

  it("gives the same array for the same inputs and a new one when an input changes", () => {
    const first = selectFilteredEntries(state());
    state().setSearchQuery("zz");
    expect(selectFilteredEntries(state())).toBe(first);
    state().setSelectedTagId("t2");
    const second = selectFilteredEntries(state());
    expect(second).not.toBe(first);
    expect(selectFilteredEntries(state())).toBe(second);
    state().setSearchQuery("mee");
    const hits = selectSearchResults(state());
    state().setSelectedTagId(null);
    expect(selectSearchResults(state())).toBe(hits);
  });

  it.each([
    ["", []],
    ["   ", []],
    ["  mtg  ", ["x1"]],
    ["MTG", ["x1"]],
    ["会议 08-02", ["end"]],
    ["meeting budget 07-28", ["x1"]],
    ["heading", []],
    ["预算", ["y"]],
    ["2026-07", ["y", "x1", "x2", "old"]],
    ["预 算", []],
  ])("searches %j", (query, expected) => {
    state().setSearchQuery(query);
    expect(ids(selectSearchResults(state()))).toEqual(expected);
  });

  it("follows renamed tags and edited entries", async () => {
    // Texts built ahead of the first keystroke follow later changes too.
    prepareSearch(state());
    state().setSearchQuery("budget");
    expect(ids(selectSearchResults(state()))).toEqual(["x1"]);
    await state().updateTag("t2", { name: "Other" });
    expect(ids(selectSearchResults(state()))).toEqual([]);
    await state().updateEntry("y", { content: "budget" });
    expect(ids(selectSearchResults(state()))).toEqual(["y"]);
  });
});

describe("the kept display order", () => {
  // Seeded so a failure can be replayed.
  function rng(seed: number) {
    return () => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed / 0x80000000;
    };
  }

  it("matches a full sort after any run of actions and direct updates, and the stored text is exact", async () => {
    const rand = rng(42);
    const day = () => `2026-07-${String(20 + Math.floor(rand() * 5)).padStart(2, "0")}`;
    seedStore({
      entries: Array.from({ length: 30 }, (_, i) =>
        entry(`s${i}`, { date: day(), createdAt: Math.floor(rand() * 4), tags: rand() < 0.5 ? ["t1"] : ["t2", "t2"] }),
      ),
    });
    for (let step = 0; step < 400; step++) {
      const list = state().entries;
      const pick = list.length ? list[Math.floor(rand() * list.length)].id : "none";
      const r = rand();
      vi.setSystemTime(NOW + Math.floor(rand() * 3));
      let writes = true;
      if (r < 0.25) await state().addEntry("n", rand() < 0.5 ? ["t2"] : [], "plan", day());
      else if (r < 0.4) await state().updateEntry(pick, { content: "c" });
      else if (r < 0.5) await state().updateEntry(pick, { date: day() });
      else if (r < 0.6) await state().setEntryProgress(pick, 50);
      else if (r < 0.7) await state().deleteEntry(pick);
      else if (r < 0.8)
        await state().mergeRemoteEntries([
          entry(pick, { date: day(), updatedAt: NOW * 2 }),
          entry(`m${step}`, { date: day() }),
        ]);
      else if (r < 0.9) {
        useAppStore.setState({ entries: [...list].reverse() });
        writes = false;
      } else await state().deleteTag("t1");
      const expected = [...state().entries].sort(compareEntries);
      expect(sortedEntries(state().entries)).toEqual(expected);
      if (writes) expect(localStorage.getItem("sw-entries")).toBe(JSON.stringify(state().entries));
      const tagId = pick3(rand, [null, "t1", "t2"]);
      const start = day();
      const range = pick3(rand, [null, { start, end: start }, { start, end: day() }]);
      useAppStore.setState({ selectedTagId: tagId, selectedDateRange: range });
      const naive = expected.filter(
        (e) =>
          (tagId === null || e.tags.includes(tagId)) &&
          (range === null || (e.date >= range.start && e.date <= range.end)),
      );
      expect(ids(selectFilteredEntries(state()))).toEqual(ids(naive));
    }
  });

  function pick3<T>(rand: () => number, options: T[]): T {
    return options[Math.floor(rand() * options.length)];
  }

  function ids(l: Entry[]) {
    return l.map((e) => e.id);
  }
});

describe("stored data that is not what it should be", () => {
  it.each([
    ["null", 0, true],
    ['{"a":1}', 0, true],
    ["{broken", 0, true],
    ['[{"id":"x","date":"2026-07-29","createdAt":1,"progress":400}]', 1, false],
  ])(
    "sw-entries %s shows what it can, never samples, and keeps unreadable text aside at the first edit",
    async (text, shown, unreadable) => {
      localStorage.clear();
      vi.spyOn(console, "warn").mockImplementation(() => {});
      localStorage.setItem("sw-entries", text);
      resetAppStoreForTests();
      expect(state().entries).toHaveLength(shown);
      expect(() => selectFilteredEntries(state())).not.toThrow();
      state().setSearchQuery("x");
      expect(() => selectSearchResults(state())).not.toThrow();
      expect(localStorage.getItem("sw-entries")).toBe(text);
      await state().addEntry("x", [], "plan");
      expect((stored("sw-entries") as Entry[]).length).toBe(shown + 1);
      expect(localStorage.getItem("sw-entries-unreadable")).toBe(unreadable ? text : null);
    },
  );

  it("keeps the first unreadable text aside for good, and writes nothing over it when that copy is refused", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    localStorage.clear();
    localStorage.setItem("sw-entries", "{first");
    resetAppStoreForTests();
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(await state().addEntry("x", [], "plan")).toBe(false);
    setItem.mockRestore();
    expect(localStorage.getItem("sw-entries")).toBe("{first");
    await state().addEntry("y", [], "plan");
    expect(localStorage.getItem("sw-entries-unreadable")).toBe("{first");
    expect((stored("sw-entries") as Entry[]).map((e) => e.content)).toEqual(["y"]);

    // A later failure of the same list leaves the first copy alone.
    localStorage.setItem("sw-entries", "{second");
    resetAppStoreForTests();
    await state().addEntry("z", [], "plan");
    expect(localStorage.getItem("sw-entries-unreadable")).toBe("{first");
  });

  it("gives entries without an id ids of their own, kept until the list is saved", async () => {
    localStorage.clear();
    const noId: Partial<Entry> = entry("gone");
    delete noId.id;
    localStorage.setItem("sw-entries", JSON.stringify([noId, noId, { ...noId, id: "" }, entry("a")]));
    resetAppStoreForTests();
    const ids = state().entries.map((e) => e.id);
    expect(new Set(ids).size).toBe(4);
    expect(ids[3]).toBe("a");
    // Read again in this page (as after a save in the other window), the same ids.
    resetAppStoreForTests();
    expect(state().entries.map((e) => e.id)).toEqual(ids);
    expect(localStorage.getItem("sw-entries")).not.toContain(ids[0]);

    await state().deleteEntry(ids[1]);
    expect(state().entries.map((e) => e.id)).toEqual([ids[0], ids[2], "a"]);
    expect((stored("sw-entries") as Entry[]).map((e) => e.id)).toEqual([ids[0], ids[2], "a"]);
    expect(pendingDeletions()).toEqual([{ type: "entry", id: ids[1], updatedAt: NOW }]);
  });
});
