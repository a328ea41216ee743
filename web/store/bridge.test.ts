import { describe, expect, it, vi } from "vitest";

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
    const invoke = vi.fn(async () => "2.9.2");
    const unlisten = vi.fn();
    const listen = vi.fn(async () => unlisten);
    const exit = vi.fn(async () => {});
    window.__SW__ = { core: { invoke }, event: { listen, emit: vi.fn() }, process: { exit } } as unknown as Window["__SW__"];
    try {
      const bridge = await import("./bridge");
      expect(bridge.inDesktopShell).toBe(true);
      expect(await bridge.invoke<string>("get_app_version")).toBe("2.9.2");
      expect(invoke).toHaveBeenCalledWith("get_app_version", {});
      const handler = () => {};
      expect(await bridge.listen("open-quick-entry", handler)).toBe(unlisten);
      expect(listen).toHaveBeenCalledWith("open-quick-entry", handler);
      const close = vi.spyOn(window, "close").mockImplementation(() => {});
      bridge.endProgram();
      expect(exit).toHaveBeenCalledWith(0);
      await Promise.resolve();
      expect(close).not.toHaveBeenCalled();
      // An exit the shell refuses, now or later, still ends in a closed window.
      exit.mockImplementationOnce(async () => Promise.reject("exit refused"));
      bridge.endProgram();
      await vi.waitFor(() => expect(close).toHaveBeenCalledTimes(1));
      exit.mockImplementationOnce(() => {
        throw new Error("gone");
      });
      bridge.endProgram();
      expect(close).toHaveBeenCalledTimes(2);
      close.mockRestore();
    } finally {
      delete window.__SW__;
    }
  });
});
