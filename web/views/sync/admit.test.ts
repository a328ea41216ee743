import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { IPV6_REFUSED, admitServer, page, pageAdmits, resetResumeForTests, takeResumed } from "./admit";

const typed = (address: string) => ({ address, key: "sync-key-0001" });

const POLICY =
  "default-src 'self'; connect-src 'self' https://api.openai.com http://192.168.1.5:3000 ws://192.168.1.5:3000; frame-ancestors 'none'";

function setPolicy(policy: string | null): void {
  document.head.querySelectorAll("meta[http-equiv]").forEach((m) => m.remove());
  if (policy === null) return;
  const meta = document.createElement("meta");
  meta.httpEquiv = "Content-Security-Policy";
  meta.content = policy;
  document.head.append(meta);
}

let calls: { cmd: string; args: unknown }[];
let reject: string | null;

beforeEach(() => {
  calls = [];
  reject = null;
  window.__SW__ = {
    core: {
      invoke: async (cmd: string, args?: Record<string, unknown>) => {
        calls.push({ cmd, args });
        if (reject !== null) throw reject;
        return null;
      },
    },
    event: { listen: async () => () => {}, emit: async () => {} },
    process: { exit: async () => {} },
  };
  page.reload = vi.fn();
  sessionStorage.clear();
  resetResumeForTests();
  setPolicy(POLICY);
});

afterEach(() => {
  delete window.__SW__;
  setPolicy(null);
});

describe("pageAdmits", () => {
  it.each([
    ["http://192.168.1.5:3000", true],
    ["HTTP://192.168.1.5:3000/base/", true],
    ["http://192.168.1.5:3001", false],
    ["https://192.168.1.5:3000", false],
    ["http://127.0.0.1:3000", false],
    [window.location.origin + "/sync", true],
    ["not an address", false],
    ["ftp://192.168.1.5:3000", false],
  ])("%s: %s", (address, admitted) => {
    expect(pageAdmits(address)).toBe(admitted);
  });

  it("falls back to default-src, and a page without a policy admits everything", () => {
    setPolicy("default-src 'self' http://h:1");
    expect(pageAdmits("http://h:1")).toBe(true);
    expect(pageAdmits("http://h:2")).toBe(false);
    setPolicy(null);
    expect(pageAdmits("http://h:2")).toBe(true);
  });
});

describe("admitServer", () => {
  it("goes straight on when the page already admits the server, or outside the shell", async () => {
    expect(await admitServer(typed("http://192.168.1.5:3000"))).toEqual({ kind: "ready" });
    expect(await admitServer(typed("http://10.0.0.9:3000"), false)).toEqual({ kind: "ready" });
    expect(calls).toEqual([]);
  });

  it("asks the shell to admit a new server and reloads once, carrying what was typed", async () => {
    expect(await admitServer(typed("http://10.0.0.9:3000/"), true)).toEqual({ kind: "reloading" });
    expect(calls).toEqual([{ cmd: "set_sync_server", args: { url: "http://10.0.0.9:3000/" } }]);
    expect(page.reload).toHaveBeenCalledTimes(1);
    expect(JSON.parse(sessionStorage.getItem("sw-sync-resume") ?? "null")).toEqual({
      address: "http://10.0.0.9:3000/",
      origin: "http://10.0.0.9:3000",
      key: "sync-key-0001",
    });
    // The reloaded page takes it once and leaves nothing of the key behind.
    resetResumeForTests();
    expect(takeResumed()).toEqual({ address: "http://10.0.0.9:3000/", key: "sync-key-0001" });
    expect(takeResumed()).toBeNull();
  });

  it("does not reload again for a server that the reloaded page still refuses", async () => {
    sessionStorage.setItem(
      "sw-sync-resume",
      JSON.stringify({ address: "http://10.0.0.9:3000", origin: "http://10.0.0.9:3000" }),
    );
    resetResumeForTests();
    expect(await admitServer(typed("http://10.0.0.9:3000"), true)).toEqual({
      kind: "error",
      error: "无法允许连接该服务器",
    });
    expect(page.reload).not.toHaveBeenCalled();
  });

  it.each([
    [
      "not_web_address: set_sync_server: not an http or https server address",
      "服务器地址无效，请输入 http:// 或 https:// 开头的地址",
    ],
    [
      "not_remembered: set_sync_server: the server could not be remembered: No space left on device",
      "无法保存同步服务器设置（磁盘已满或设置文件夹无法写入），未连接",
    ],
    ["ipv6_address: set_sync_server: an IPv6 address cannot be admitted", IPV6_REFUSED],
    // The words alone no longer decide: only a described code does.
    [
      "set_sync_server: the server could not be remembered: x",
      "set_sync_server: the server could not be remembered: x",
    ],
    ["not_a_code: IPv6", "not_a_code: IPv6"],
    ["", "无法允许连接该服务器"],
  ])("says the shell's refusal %j in Chinese and does not reload", async (refusal, text) => {
    reject = refusal;
    expect(await admitServer(typed("http://10.0.0.8:3000"), true)).toEqual({ kind: "error", error: text });
    expect(page.reload).not.toHaveBeenCalled();
    expect(sessionStorage.getItem("sw-sync-resume")).toBeNull();
  });

  it("refuses an IPv6 address before asking the shell", async () => {
    for (const address of ["http://[::1]:3000", "https://[2001:db8::1]/"])
      expect(await admitServer(typed(address), true)).toEqual({ kind: "error", error: IPV6_REFUSED });
    expect(calls).toEqual([]);
  });
});
