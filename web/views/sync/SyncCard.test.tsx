import "@testing-library/jest-dom/vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetAppStoreForTests, useAppStore } from "../../store/appStore";
import { holdRecords, markChanged, resetSyncForTests, setSyncAccount } from "../../store/syncBooks";
import { connectSyncClient } from "../../store/syncPush";
import { LOGIN_LOST_TEXT, SyncCard, maskKey, pendingCount } from "./SyncCard";
import { resetSyncClientForTests, sendChanges } from "./syncClient";
import { FakeServer, FakeSocket, entry } from "./testServer";

let server: FakeServer;

beforeEach(() => {
  localStorage.clear();
  resetSyncForTests();
  resetSyncClientForTests();
  resetAppStoreForTests();
  connectSyncClient(sendChanges);
  useAppStore.setState({ entries: Array.from({ length: 28 }, (_, i) => entry(`s${i}`, i + 1)) });
  server = new FakeServer({
    "/api/sync/auth": (body) =>
      (body as { card: string }).card === "secret-key-1234"
        ? { json: { ok: true, token: "tok" } }
        : { json: { ok: false, error: "卡密无效" } },
    "/api/sync/pull": () => ({ json: { ok: true, serverTime: 5 } }),
    "/api/sync/push": () => ({ json: { ok: true } }),
  });
  server.install();
  FakeSocket.install();
});

afterEach(() => {
  cleanup();
  resetSyncClientForTests();
  vi.unstubAllGlobals();
});

async function connect(key: string, address?: string) {
  const user = userEvent.setup();
  if (address !== undefined) {
    await user.clear(screen.getByLabelText("服务器地址"));
    if (address !== "") await user.type(screen.getByLabelText("服务器地址"), address);
  }
  await user.type(screen.getByLabelText("同步密钥"), key);
  await user.click(screen.getByRole("button", { name: "连接手机端同步" }));
  return user;
}

describe("SyncCard connect form", () => {
  it("starts with the default address and an empty masked key field", () => {
    render(<SyncCard />);
    expect(screen.getByLabelText("服务器地址")).toHaveValue("http://127.0.0.1:3000");
    expect(screen.getByPlaceholderText("服务器地址 http://...:3000")).toBeInTheDocument();
    expect(screen.getByLabelText("同步密钥")).toHaveAttribute("type", "password");
    expect(screen.getByLabelText("同步密钥")).toHaveValue("");
  });

  it.each([
    ["an address of only spaces", "k", "   "],
    ["no key", "   ", undefined],
  ])("with %s asks for both fields and sends nothing", async (_name, key, address) => {
    render(<SyncCard />);
    await connect(key, address);
    expect(screen.getByText("请输入服务器地址和同步密钥")).toHaveClass("text-[var(--text-muted)]");
    expect(server.seen).toHaveLength(0);
  });

  it.each([
    ["a refused key", "wrong", () => ({ json: { ok: false, error: "卡密无效" } }), "❌ 卡密无效"],
    ["ok without a token", "wrong", () => ({ json: { ok: true } }), "❌ 验证失败"],
    [
      "a server that is down",
      "wrong",
      () => {
        throw new TypeError("Failed to fetch");
      },
      "❌ 无法连接同步服务器，请检查服务器地址",
    ],
  ])("shows %s on the message line and keeps what was typed", async (_name, key, handler, text) => {
    server.on("/api/sync/auth", handler);
    render(<SyncCard />);
    await connect(key);
    expect(await screen.findByText(text)).toHaveClass("text-[#ef4444]");
    expect(screen.getByLabelText("同步密钥")).toHaveValue(key);
    expect(screen.getByRole("button", { name: "连接手机端同步" })).toBeEnabled();
  });

  it("is busy during the login and turns to the status rows after the first sync", async () => {
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    server.on("/api/sync/auth", async () => {
      await gate;
      return { json: { ok: true, token: "tok" } };
    });
    render(<SyncCard />);
    await connect("secret-key-1234");
    expect(screen.getByRole("button", { name: "连接中..." })).toBeDisabled();
    expect(screen.getByText("验证中...")).toBeInTheDocument();
    await act(async () => release());
    expect(await screen.findByText("✅ 已连接 · 同步完成")).toHaveClass("text-[#10b981]");
    expect(screen.queryByLabelText("同步密钥")).not.toBeInTheDocument();
    expect(screen.getByText("⚫ 轮询模式")).toBeInTheDocument();
    expect(screen.getByTestId("sync-key-mask")).toHaveTextContent("••••••••1234");
    expect(screen.getByTestId("sync-settings")).not.toHaveTextContent("secret-key-1234");
    // The first push succeeded with nothing newer than it.
    expect(screen.getByText("已全部同步")).toBeInTheDocument();
    act(() => FakeSocket.last().open());
    expect(screen.getByText("🟢 实时连接")).toHaveClass("text-[#10b981]");
    act(() => FakeSocket.last().close());
    expect(screen.getByText("⚫ 轮询模式")).toBeInTheDocument();
  });

  const ok = () => ({ json: { ok: true } });
  const failed = () => ({ status: 500, json: {} });
  it.each([
    ["both succeed", ok, ok, "✅ 已连接 · 同步完成", "text-[#10b981]", "已全部同步"],
    [
      "the pull fails",
      () => ({ json: { ok: false } }),
      ok,
      "⚠️ 同步部分失败",
      "text-[var(--text-muted)]",
      "已全部同步",
    ],
    ["the push fails", ok, failed, "⚠️ 同步部分失败", "text-[var(--text-muted)]", "29 条待推送"],
    ["both fail", () => ({ json: { ok: false } }), failed, "❌ 已连接 · 同步失败", "text-[#ef4444]", "29 条待推送"],
    ["the login is lost", () => ({ status: 401, json: {} }), ok, LOGIN_LOST_TEXT, "text-[#ef4444]", null],
  ])("after the login says what the first sync did when %s", async (_name, pull, push, text, colour, pending) => {
    server.on("/api/sync/pull", pull).on("/api/sync/push", push);
    let logins = 0;
    server.on("/api/sync/auth", () =>
      ++logins === 1 || pending !== null
        ? { json: { ok: true, token: "tok" } }
        : { json: { ok: false, error: "卡密已过期" } },
    );
    useAppStore.setState({ entries: [...useAppStore.getState().entries, entry("new", 9)] });
    render(<SyncCard />);
    await connect("secret-key-1234");
    expect(await screen.findByText(text)).toHaveClass(colour);
    if (pending === null) {
      // The server refused the token and a new login: the form is back, the key kept.
      expect(screen.getByLabelText("同步密钥")).toHaveValue("secret-key-1234");
      return;
    }
    expect(screen.getByText("连接状态")).toBeInTheDocument();
    expect(screen.getByText(pending)).toBeInTheDocument();
  });
});

describe("SyncCard status rows", () => {
  beforeEach(() => {
    useAppStore
      .getState()
      .setSyncMeta({ cardKey: "secret-key-1234", token: "tok", serverUrl: "http://127.0.0.1:3000" });
  });

  it("counts what the next push sends, whatever the clock says, and what stays here", () => {
    render(<SyncCard />);
    // Before this device's first push to the key: every stamped entry.
    expect(screen.getByText("28 条待推送")).toBeInTheDocument();
    act(() => {
      setSyncAccount({ key: "fp", full: false });
      markChanged({ entry: ["s3"] });
      // Stamped far ahead by a fast clock elsewhere, and pulled: not due here.
      useAppStore.setState({ entries: [...useAppStore.getState().entries, entry("pulled", Date.now() + 6e5)] });
    });
    expect(screen.getByText("1 条待推送")).toBeInTheDocument();
    expect(screen.queryByTestId("sync-held")).not.toBeInTheDocument();
    act(() => {
      holdRecords({ entry: ["s1", "s2", "s3"], tag: [], tagCategory: [] });
      useAppStore.getState().setSyncMeta({ refused: 2 });
    });
    expect(screen.getByText("已全部同步")).toBeInTheDocument();
    expect(screen.getByTestId("sync-held")).toHaveTextContent("3 条属于之前的同步密钥，不会上传");
    expect(screen.getByTestId("sync-refused")).toHaveTextContent("2 条记录被服务器拒绝");
  });

  it("shows the form again when the login is lost, and says so", () => {
    render(<SyncCard />);
    act(() => useAppStore.getState().setSyncMeta({ token: null, loginLost: true }));
    expect(screen.getByText(LOGIN_LOST_TEXT)).toHaveClass("text-[#ef4444]");
    expect(screen.getByLabelText("同步密钥")).toBeInTheDocument();
  });

  const down = () => ({ status: 503, json: {} });
  it.each([
    ["both succeed", () => ({ json: { ok: true } }), () => ({ json: { ok: true } }), "✅ 同步完成", "text-[#10b981]"],
    [
      "the pull fails",
      () => ({ json: { ok: false } }),
      () => ({ json: { ok: true } }),
      "⚠️ 同步部分失败",
      "text-[var(--text-muted)]",
    ],
    ["both fail", down, down, "❌ 同步失败", "text-[#ef4444]"],
    ["the login is lost", () => ({ status: 401, json: {} }), down, LOGIN_LOST_TEXT, "text-[#ef4444]"],
  ])("syncs by hand: %s", async (_name, pull, push, text, colour) => {
    server
      .on("/api/sync/pull", pull)
      .on("/api/sync/push", push)
      .on("/api/sync/auth", () => ({ json: { ok: false, error: "卡密已过期" } }));
    useAppStore.setState({ entries: [entry("new", 9)] });
    render(<SyncCard />);
    await userEvent.setup().click(screen.getByRole("button", { name: "🔄 立即同步" }));
    expect(await screen.findByText(text)).toHaveClass(colour);
    if (text === LOGIN_LOST_TEXT) {
      expect(screen.getByRole("button", { name: "连接手机端同步" })).toBeEnabled();
      return;
    }
    expect(server.paths()).toEqual(["/api/sync/push", "/api/sync/pull"]);
    expect(screen.getByRole("button", { name: "🔄 立即同步" })).toBeEnabled();
  });

  it("clears the message when mounted again; the face follows the store", async () => {
    const { unmount } = render(<SyncCard />);
    await userEvent.setup().click(screen.getByRole("button", { name: "🔄 立即同步" }));
    await screen.findByText("✅ 同步完成");
    unmount();
    render(<SyncCard />);
    expect(screen.queryByText("✅ 同步完成")).not.toBeInTheDocument();
    expect(screen.getByText("连接状态")).toBeInTheDocument();
  });
});

describe("card helpers", () => {
  it.each([
    ["12345678", "••••••••"],
    ["123456789", "••••••••6789"],
    ["", "••••••••"],
  ])("masks %j as %j", (key, shown) => {
    expect(maskKey(key)).toBe(shown);
  });

  it("counts an unstamped entry only once it is changed here", () => {
    expect(pendingCount([entry("a"), entry("b", 5)])).toBe(1);
    setSyncAccount({ key: "fp", full: false });
    markChanged({ entry: ["a"] });
    expect(pendingCount([entry("a"), entry("b", 5)])).toBe(1);
  });
});

describe("SyncCard after the reload that admitted a new server", () => {
  it("opens the settings view with what was typed and carries on with the login", async () => {
    sessionStorage.setItem(
      "sw-sync-resume",
      JSON.stringify({ address: "http://10.0.0.9:3000", origin: "http://10.0.0.9:3000", key: "secret-key-1234" }),
    );
    vi.resetModules();
    const fresh = await import("./SyncCard");
    const store = await import("../../store/appStore");
    // The reloaded program connects its sync client, as the frame does at start.
    const push = await import("../../store/syncPush");
    push.connectSyncClient((await import("./syncClient")).sendChanges);
    expect(store.useAppStore.getState().activeView).toBe("settings");
    // Taken at load: a later reload of this window does not resume again, and no key stays behind.
    expect(sessionStorage.getItem("sw-sync-resume")).toBeNull();
    render(<fresh.SyncCard />);
    expect(await screen.findByText("✅ 已连接 · 同步完成")).toBeInTheDocument();
    expect(server.seen[0]).toMatchObject({
      url: "http://10.0.0.9:3000/api/sync/auth",
      body: { card: "secret-key-1234" },
    });
    cleanup();
  });
});
