import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { admitServer, page, pageAdmits, resetResumeForTests } from "./admit";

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
      invoke: async <T>(cmd: string, args?: Record<string, unknown>) => {
        calls.push({ cmd, args });
        if (reject !== null) throw reject;
        return null as T;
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
    expect(await admitServer("http://192.168.1.5:3000")).toEqual({ kind: "ready" });
    expect(await admitServer("http://10.0.0.9:3000", false)).toEqual({ kind: "ready" });
    expect(calls).toEqual([]);
  });

  it("asks the shell to admit a new server and reloads once, carrying only the address", async () => {
    expect(await admitServer("http://10.0.0.9:3000/", true)).toEqual({ kind: "reloading" });
    expect(calls).toEqual([{ cmd: "set_sync_server", args: { url: "http://10.0.0.9:3000/" } }]);
    expect(page.reload).toHaveBeenCalledTimes(1);
    expect(JSON.parse(sessionStorage.getItem("sw-sync-resume") ?? "null")).toEqual({
      address: "http://10.0.0.9:3000/",
      origin: "http://10.0.0.9:3000",
    });
  });

  it("does not reload again for a server that the reloaded page still refuses", async () => {
    sessionStorage.setItem(
      "sw-sync-resume",
      JSON.stringify({ address: "http://10.0.0.9:3000", origin: "http://10.0.0.9:3000" }),
    );
    resetResumeForTests();
    expect(await admitServer("http://10.0.0.9:3000", true)).toEqual({ kind: "error", error: "无法允许连接该服务器" });
    expect(page.reload).not.toHaveBeenCalled();
  });

  it("shows the shell's refusal and does not reload", async () => {
    reject = "set_sync_server: not an http or https server address";
    expect(await admitServer("http://x; script-src *", true)).toEqual({
      kind: "error",
      error: "set_sync_server: not an http or https server address",
    });
    expect(page.reload).not.toHaveBeenCalled();
    expect(sessionStorage.getItem("sw-sync-resume")).toBeNull();
  });
});
