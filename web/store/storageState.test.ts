import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const shell = vi.hoisted(() => ({
  invoke: vi.fn(),
  handlers: new Map<string, (e: { payload: unknown }) => void>(),
}));
vi.mock("./bridge", () => ({
  inDesktopShell: true,
  invoke: shell.invoke,
  listen: (event: string, handler: (e: { payload: unknown }) => void) => {
    shell.handlers.set(event, handler);
    return Promise.resolve(() => shell.handlers.delete(event));
  },
}));

const { SAVE_ERROR_TEXTS, resetAppStoreForTests, useAppStore } = await import("./appStore");
const { lowOnDisk, resetStorageStateForTests, useStorageState, watchShellStorage } = await import("./storageState");
const { fakeShellStorage } = await import("./testing");

const state = () => useStorageState.getState();
const store = () => useAppStore.getState();

async function start(answer: unknown) {
  if (answer instanceof Error) shell.invoke.mockRejectedValue(answer.message);
  else shell.invoke.mockResolvedValue(answer);
  const stop = watchShellStorage();
  await vi.waitFor(() => expect(state().checked).toBe(true));
  return stop;
}

const READ_ONLY = { writable: false, message: "数据文件夹“/data”无法写入（磁盘是只读的）", notices: [] };

describe("the shell's word on the storage", () => {
  beforeEach(() => {
    localStorage.clear();
    resetAppStoreForTests();
    resetStorageStateForTests();
    useStorageState.setState({ checked: false });
  });
  afterEach(() => {
    shell.invoke.mockReset();
    shell.handlers.clear();
  });

  it("a folder that cannot be written: no samples, every save refused and said, until room is back", async () => {
    expect(store().entries).toHaveLength(28);
    const stop = await start(READ_ONLY);
    expect(shell.invoke).toHaveBeenCalledWith("storage_status");
    expect(state()).toMatchObject({ startProblem: true, shell: { writable: false, message: READ_ONLY.message } });
    expect(store().entries).toEqual([]);

    expect(await store().addEntry("今天的事", [], "plan")).toBe(false);
    expect(store().entries).toEqual([]);
    expect(store().saveError).toEqual({ reason: "disk", message: SAVE_ERROR_TEXTS.disk });
    expect(localStorage.getItem("sw-entries")).toBeNull();

    shell.handlers.get("storage-state")!({ payload: { message: "", writable: true } });
    expect(state()).toMatchObject({ recovered: true, shell: { writable: true } });
    expect(await store().addEntry("今天的事", [], "plan")).toBe(true);
    expect(store().saveError).toBeNull();
    expect(JSON.parse(localStorage.getItem("sw-entries")!)).toHaveLength(1);

    shell.handlers.get("storage-state")!({ payload: { message: "磁盘空间不足", writable: false } });
    expect(state()).toMatchObject({ recovered: false, shell: { writable: false, message: "磁盘空间不足" } });
    expect(await store().addEntry("又一条", [], "plan")).toBe(false);
    stop();
    expect(shell.handlers.size).toBe(0);
  });

  it("writes once more what WebKit may have held in memory only when the disk filled, once there is room", async () => {
    await start({ writable: true, message: "", notices: [] });
    // Later than every write the store made when it was created.
    const base = Date.now() + 3_600_000;
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(base);
      expect(await store().addTag("早就存好的", "#ef4444", "cat-1")).toBe(true);
      vi.setSystemTime(base + 20_000);
      expect(await store().addEntry("磁盘满前一刻", [])).toBe(true);
      const entries = localStorage.getItem("sw-entries")!;
      const tags = localStorage.getItem("sw-tags")!;
      vi.setSystemTime(base + 21_000);
      const setItem = vi.spyOn(Storage.prototype, "setItem");
      shell.handlers.get("storage-state")!({ payload: { message: "磁盘空间不足", writable: false } });
      shell.handlers.get("storage-state")!({ payload: { message: "", writable: true } });
      // The entries and the sync client's record of what changed were written in
      // the gap; the tags were stored well before it.
      expect(setItem.mock.calls.map(([key]) => key).sort()).toEqual(["sw-entries", "sw-sync-changes"]);
      expect(setItem.mock.calls).toContainEqual(["sw-entries", entries + " "]);
      expect((JSON.parse(localStorage.getItem("sw-entries")!) as { content: string }[])[0].content).toBe(
        "磁盘满前一刻",
      );
      expect(localStorage.getItem("sw-tags")).toBe(tags);
    } finally {
      vi.useRealTimers();
      vi.restoreAllMocks();
    }
  });

  it("a damaged database kept aside: the notice for the start, the stored list as it is", async () => {
    const notice = "本地数据文件已损坏……已完整保留为“/data/x.damaged-2026”";
    await start({ writable: true, message: "", notices: [notice] });
    expect(state()).toMatchObject({ startProblem: true, notices: [notice], shell: { writable: true } });
    expect(store().entries).toEqual([]);

    localStorage.setItem("sw-entries", "[]");
    resetAppStoreForTests();
    useAppStore.setState({ entries: [{ ...useAppStore.getState().entries[0] }] });
    await start({ writable: true, message: "", notices: [notice] });
    expect(store().entries).toHaveLength(1);
  });

  it.each([
    ["no answer", null],
    ["a malformed one", { writable: "no", notices: "x" }],
    ["a rejection", new Error("Command storage_status not found")],
  ])("%s counts as sound storage", async (_, answer) => {
    await start(answer);
    expect(state()).toMatchObject({ startProblem: false, notices: [], shell: { writable: true } });
    expect(store().entries).toHaveLength(28);
    expect(await store().addEntry("x", [])).toBe(true);
  });

  it.each([
    [
      "all four",
      { records_bytes: 10, free_bytes: 20, records_path: "/p", warn_below_bytes: 5 },
      { recordsBytes: 10, freeBytes: 20, recordsPath: "/p", warnBelowBytes: 5 },
    ],
    ["none of them", {}, null],
    ["a size that is no number", { records_bytes: "10", free_bytes: 20 }, null],
    [
      "no bound",
      { records_bytes: 1, free_bytes: 2 },
      { recordsBytes: 1, freeBytes: 2, recordsPath: "", warnBelowBytes: 0 },
    ],
  ])("takes the disk's figures from an answer with %s", async (_, fields, disk) => {
    await start({ writable: true, message: "", notices: [], ...fields });
    expect(state().disk).toEqual(disk);
  });

  it("with the shell's storage behind the page, leaves each write to the shell even when the folder cannot be written", async () => {
    const disk = fakeShellStorage();
    try {
      await start(READ_ONLY);
      const saving = store().addEntry("今天的事", [], "plan");
      expect(disk.waiting()).toEqual(["sw-entries"]);
      await disk.refuse("read-only", "Read-only file system");
      expect(await saving).toBe(false);
      expect(store().saveError?.reason).toBe("read-only");
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

// The warning starts below the room the shell names, not at it.
describe("lowOnDisk", () => {
  const WARN = 8 * 1024 * 1024 + 4_000_000;
  const usage = (freeBytes: number) => ({
    recordsBytes: 4_000_000,
    freeBytes,
    recordsPath: "/r",
    warnBelowBytes: WARN,
  });
  it.each([
    [WARN - 1, true],
    [WARN, false],
    [WARN + 1, false],
    [0, true],
  ])("with %d bytes free: %s", (free, low) => {
    expect(lowOnDisk(usage(free))).toBe(low);
  });
  it("is never low before the shell has measured", () => expect(lowOnDisk(null)).toBe(false));
});
