import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadEvent } from "../../store/bridge";

const shell = vi.hoisted(() => ({ inside: true }));
vi.mock("../../store/bridge", () => ({
  get inDesktopShell() {
    return shell.inside;
  },
}));

const {
  checkForUpdate,
  getUpdateStatus,
  installUpdateNow,
  setUpdateStatus,
  statusLine,
  subscribeUpdateStatus,
  updateErrorText,
} = await import("./updateStatus");

type Check = () => Promise<unknown>;

function fakeUpdater(check: Check) {
  window.__SW__ = { updater: { check } } as unknown as Window["__SW__"];
}

const update = (install: (onEvent?: (e: DownloadEvent) => void) => Promise<void> = async () => {}) => ({
  version: "2.9.3",
  body: "修复若干问题",
  currentVersion: "2.9.2",
  date: "2026-12-01",
  rawJson: {},
  downloadAndInstall: vi.fn(install),
});

function recordStates() {
  const seen: string[] = [];
  const off = subscribeUpdateStatus((s) => seen.push(s.state === "error" ? `error:${s.message}` : s.state));
  return { seen, off };
}

describe("updateErrorText", () => {
  it.each([
    [
      "no_release: 更新服务器没有给出有效的版本信息（The update server did not give a valid release JSON (HTTP 404)）",
      "更新服务暂未就绪，请稍后再试",
    ],
    ["network: 无法连接更新服务器（Network error: could not resolve host）", "网络连接失败，请检查网络"],
    ["network: 更新包下载中断（Network error: connection reset）", "网络连接失败，请检查网络"],
    // The shell's other refusals begin with their Chinese sentence, which the user reads behind the code.
    [
      "bad_signature: 更新包签名校验未通过，已停止安装（The update's signature is not valid: x）",
      "更新包签名校验未通过，已停止安装（The update's signature is not valid: x）",
    ],
    [
      "did_not_start: 新版本无法启动，已继续使用当前版本（cannot start the new executable: Exec format error）",
      "新版本无法启动，已继续使用当前版本（cannot start the new executable: Exec format error）",
    ],
    ["新版本 2.9.3 未能启动，已继续使用当前版本。", "新版本 2.9.3 未能启动，已继续使用当前版本。"],
    // The words of a text are never read: without a described code, any other text reaches the user behind a Chinese sentence.
    ["Network error: could not resolve host", "更新失败（Network error: could not resolve host）"],
    ["no valid release JSON", "更新失败（no valid release JSON）"],
    ["teapot: 更新失败（x）", "更新失败（teapot: 更新失败（x））"],
    ["network down", "更新失败（network down）"],
    ["The updater is not available", "更新失败（The updater is not available）"],
    ["", "更新失败"],
  ])("%j -> %j", (message, text) => {
    expect(updateErrorText(message)).toBe(text);
  });
});

describe("status lines", () => {
  it.each([
    [{ state: "idle" }, "未检查", "var(--text-muted)"],
    [{ state: "checking" }, "检查中...", "var(--accent)"],
    [{ state: "downloading" }, "下载中...", "var(--accent)"],
    [{ state: "downloading", progress: { received: 0, total: 2000 } }, "下载中... 0%", "var(--accent)"],
    [{ state: "downloading", progress: { received: 999, total: 2000 } }, "下载中... 49%", "var(--accent)"],
    [{ state: "downloading", progress: { received: 2500, total: 2000 } }, "下载中... 100%", "var(--accent)"],
    [{ state: "downloading", progress: { received: 0, total: null } }, "下载中...", "var(--accent)"],
    [{ state: "downloading", progress: { received: 300, total: null } }, "下载中... 1 KB", "var(--accent)"],
    [
      { state: "downloading", progress: { received: 3.4 * 1024 * 1024, total: null } },
      "下载中... 3.4 MB",
      "var(--accent)",
    ],
    [{ state: "up-to-date" }, "已是最新版本", "var(--success)"],
    [{ state: "ready", version: "2.9.3", body: "" }, "新版本 2.9.3 已就绪", "var(--success)"],
    [
      { state: "error", message: "network: 无法连接更新服务器（Network error: x）" },
      "网络连接失败，请检查网络",
      "var(--danger)",
    ],
  ] as const)("%o", (status, text, color) => {
    expect(statusLine(status)).toEqual({ text, color });
  });
});

describe("checkForUpdate", () => {
  beforeEach(() => setUpdateStatus({ state: "idle" }));
  afterEach(() => {
    delete window.__SW__;
  });

  it("goes checking, downloading, ready with the update's version and notes", async () => {
    const u = update();
    fakeUpdater(async () => u);
    const { seen, off } = recordStates();
    await checkForUpdate();
    off();
    expect(seen).toEqual(["checking", "downloading", "ready"]);
    expect(getUpdateStatus()).toEqual({ state: "ready", version: "2.9.3", body: "修复若干问题" });
    expect(u.downloadAndInstall).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["no update", async () => null, ["checking", "up-to-date"]],
    [
      "a rejected check",
      async () => Promise.reject("The update server did not give a valid release JSON: x"),
      ["checking", "error:The update server did not give a valid release JSON: x"],
    ],
    [
      "a thrown Error",
      async () => Promise.reject(new Error("Network error: timed out")),
      ["checking", "error:Network error: timed out"],
    ],
    [
      "a failed download",
      async () => update(() => Promise.reject("signature mismatch")),
      ["checking", "downloading", "error:signature mismatch"],
    ],
    [
      "an answer that is no update",
      async () => ({ version: "2.9.3" }),
      ["checking", "error:The updater gave an unreadable update"],
    ],
  ])("%s", async (_, check, states) => {
    fakeUpdater(check);
    const { seen, off } = recordStates();
    await expect(checkForUpdate()).resolves.toBeUndefined();
    off();
    expect(seen).toEqual(states);
  });

  it("fails cleanly without the updater", async () => {
    await checkForUpdate();
    expect(getUpdateStatus()).toEqual({ state: "error", message: "The updater is not available" });
  });

  it.each([
    [
      "a known size",
      1000,
      [450, 1, 549],
      ["检查中...", "下载中...", "下载中... 0%", "下载中... 45%", "下载中... 100%", "新版本 2.9.3 已就绪"],
    ],
    [
      "an unknown size",
      null,
      [512, 512, 3 * 1024 * 1024],
      ["检查中...", "下载中...", "下载中... 1 KB", "下载中... 3.0 MB", "新版本 2.9.3 已就绪"],
    ],
  ])("shows how far the download is, for %s, each text once", async (_, total, chunks, lines) => {
    fakeUpdater(async () =>
      update(async (onEvent) => {
        onEvent?.({ event: "Started", data: { contentLength: total } });
        onEvent?.({ event: "Progress", data: { chunkLength: "x" as unknown as number } });
        for (const chunkLength of chunks) onEvent?.({ event: "Progress", data: { chunkLength } });
        onEvent?.({ event: "Finished" });
      }),
    );
    const seen: string[] = [];
    const off = subscribeUpdateStatus((s) => seen.push(statusLine(s).text));
    await checkForUpdate();
    off();
    expect(seen).toEqual(lines);
  });

  it("unsubscribes exactly the listener given, also one subscribed twice", () => {
    const a = vi.fn();
    const b = vi.fn();
    const offA1 = subscribeUpdateStatus(a);
    subscribeUpdateStatus(a);
    const offB = subscribeUpdateStatus(b);
    offA1();
    setUpdateStatus({ state: "checking" });
    expect(a).toHaveBeenCalledTimes(1);
    expect(b).toHaveBeenCalledTimes(1);
    offB();
    offA1();
    setUpdateStatus({ state: "idle" });
    expect(a).toHaveBeenCalledTimes(2);
    expect(b).toHaveBeenCalledTimes(1);
  });
});

describe("installUpdateNow", () => {
  beforeEach(() => {
    setUpdateStatus({ state: "idle" });
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    delete window.__SW__;
    shell.inside = true;
  });

  it("writes its lines, reloads a second later inside the shell and leaves the card's status alone", async () => {
    fakeUpdater(async () =>
      update(async (onEvent) => {
        onEvent?.({ event: "Started", data: { contentLength: 4 } });
        onEvent?.({ event: "Progress", data: { chunkLength: 1 } });
        onEvent?.({ event: "Progress", data: { chunkLength: 3 } });
        onEvent?.({ event: "Finished" });
      }),
    );
    const lines: string[] = [];
    const reload = vi.fn();
    await installUpdateNow((text, color) => lines.push(`${text}|${color}`), reload);
    expect(lines).toEqual([
      "正在检查更新...|#1967d2",
      "正在下载更新...|#1967d2",
      "正在下载更新... 0%|#1967d2",
      "正在下载更新... 25%|#1967d2",
      "正在下载更新... 100%|#1967d2",
      "更新完成，即将重启...|#0d904f",
    ]);
    vi.advanceTimersByTime(999);
    expect(reload).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(getUpdateStatus()).toEqual({ state: "idle" });
  });

  it("does not reload outside the shell", async () => {
    shell.inside = false;
    fakeUpdater(async () => update());
    const reload = vi.fn();
    await installUpdateNow(() => {}, reload);
    vi.advanceTimersByTime(5000);
    expect(reload).not.toHaveBeenCalled();
  });

  it.each([
    ["no update", async () => null, "未找到更新包，请手动下载|#dc3545"],
    [
      "a refusal",
      async () => Promise.reject("network: 无法连接更新服务器（Network error: refused）"),
      "更新失败: 无法连接更新服务器（Network error: refused）|#dc3545",
    ],
    [
      "a failed install",
      async () => update(() => Promise.reject("install failed")),
      "更新失败: install failed|#dc3545",
    ],
  ])("%s ends in the failure colour", async (_, check, last) => {
    fakeUpdater(check);
    const lines: string[] = [];
    const reload = vi.fn();
    await installUpdateNow((text, color) => lines.push(`${text}|${color}`), reload);
    expect(lines.at(-1)).toBe(last);
    vi.advanceTimersByTime(5000);
    expect(reload).not.toHaveBeenCalled();
  });
});

describe("after an update that did not start", () => {
  afterEach(() => {
    delete window.__SW__;
    vi.resetModules();
  });

  it("the page starts with the shell's notice as its status", async () => {
    const notice = "新版本 2.9.3 未能启动，已继续使用当前版本。";
    window.__SW__ = { updater: { check: async () => null, lastUpdateFailure: notice } } as unknown as Window["__SW__"];
    vi.resetModules();
    const fresh = await import("./updateStatus");
    expect(fresh.lastUpdateFailure()).toBe(notice);
    expect(fresh.statusLine(fresh.getUpdateStatus())).toEqual({ text: notice, color: "var(--danger)" });
  });
});
