import { describe, expect, it, vi } from "vitest";
import { installPageInterface } from "../../src/framework/page/testing";

describe("bridge outside the desktop shell", () => {
  it("is not in the shell, rejects commands and listens to nothing", async () => {
    const bridge = await import("./bridge");
    expect(bridge.inDesktopShell).toBe(false);
    await expect(bridge.invoke("get_app_version")).rejects.toBe("not running inside the desktop shell");
    const stop = await bridge.listen("entry-submitted", () => {});
    expect(() => stop()).not.toThrow();
    const close = vi.spyOn(window, "close").mockImplementation(() => {});
    bridge.endProgram();
    expect(close).toHaveBeenCalledTimes(1);
    close.mockRestore();
  });
});

describe("bridge inside the desktop shell", () => {
  it("passes commands, events and exit through the page interface", async () => {
    vi.resetModules();
    let exitAnswer: () => unknown = () => null;
    const { posted, api } = installPageInterface((m) => {
      if (m.kind === "exit") return exitAnswer();
      if (m.kind !== "invoke") return null;
      if (m.cmd === "get_app_version") return "1.0.0";
      if (m.cmd === "plugin:event|listen") return (m.args as { handler: number }).handler;
      if (m.cmd === "open_url") throw "open_url refused";
      return null;
    });
    const bridge = await import("./bridge");
    expect(bridge.inDesktopShell).toBe(true);
    expect(await bridge.invoke("get_app_version")).toBe("1.0.0");
    expect(posted.at(-1)).toEqual({ kind: "invoke", cmd: "get_app_version", args: {} });
    await expect(bridge.invoke("open_url", { url: "https://example.com/" })).rejects.toBe("open_url refused");

    const got: unknown[] = [];
    const stop = await bridge.listen("open-quick-entry", (e) => got.push(e.payload));
    api.__dispatch("open-quick-entry", null);
    stop();
    api.__dispatch("open-quick-entry", 1);
    expect(got).toEqual([null]);

    const close = vi.spyOn(window, "close").mockImplementation(() => {});
    bridge.endProgram();
    expect(posted.at(-1)).toEqual({ kind: "exit", code: 0 });
    await Promise.resolve();
    expect(close).not.toHaveBeenCalled();
    // An exit the shell refuses, now or later, still ends in a closed window.
    exitAnswer = () => {
      throw "exit refused";
    };
    bridge.endProgram();
    await vi.waitFor(() => expect(close).toHaveBeenCalledTimes(1));
    const ipc = window.webkit?.messageHandlers?.ipc;
    const postMessage = ipc?.postMessage;
    if (ipc) {
      ipc.postMessage = () => {
        throw new Error("gone");
      };
    }
    bridge.endProgram();
    await vi.waitFor(() => expect(close).toHaveBeenCalledTimes(2));
    if (ipc && postMessage) ipc.postMessage = postMessage;
    close.mockRestore();
  });
});

// A wrong command name, argument or answer does not compile.
export function typeErrors(bridge: typeof import("./bridge")) {
  // @ts-expect-error no such command
  void bridge.invoke("get_app_versio");
  // @ts-expect-error open_url needs its url
  void bridge.invoke("open_url");
  // @ts-expect-error the url is text
  void bridge.invoke("open_url", { url: 5 });
  // @ts-expect-error init_check takes no arguments
  void bridge.invoke("init_check", { force: true });
  void bridge.invoke("set_sync_server");
  void bridge.invoke("ai_summarize", {
    data: "{}",
    template: "brief",
    endpoint: "e",
    apiKey: "k",
    model: "m",
    systemPrompt: null,
  });
  // @ts-expect-error the version is text
  void bridge.invoke("get_app_version").then((v: number) => v);
}
