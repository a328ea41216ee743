import { afterEach, describe, expect, it, vi } from "vitest";

describe("saveFile in the shell", () => {
  // A page interface whose download events the test plays.
  async function inShell() {
    let handler: ((e: { payload: unknown }) => void) | null = null;
    vi.resetModules();
    Object.assign(window, {
      __SW__: {
        core: { invoke: vi.fn() },
        event: {
          listen: vi.fn(async (_name: string, h: typeof handler) => {
            handler = h;
            return () => (handler = null);
          }),
          emit: vi.fn(),
        },
        process: { exit: vi.fn() },
      },
    });
    const mod = await import("./saveFile");
    const clicks: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push(this.download);
    });
    const land = (payload: unknown) => handler?.(payload === undefined ? { payload } : { payload });
    return { mod, clicks, land, listening: () => handler !== null };
  }

  afterEach(() => {
    delete (window as { __SW__?: unknown }).__SW__;
    vi.restoreAllMocks();
    vi.resetModules();
  });

  it("answers the name and folder the shell saved the file under, not another file's", async () => {
    const { mod, clicks, land, listening } = await inShell();
    const saved = mod.saveFile(new Blob(["x"]), "周报_a.pdf");
    await vi.waitFor(() => expect(clicks).toEqual(["周报_a.pdf"]));
    land({ suggested: "甘特图.pdf", name: "甘特图.pdf", folder: "/tmp/other" });
    land({ suggested: "周报_a.pdf", name: "周报_a (1).pdf", folder: "/home/u/下载" });
    await expect(saved).resolves.toEqual({ name: "周报_a (1).pdf", folder: "/home/u/下载" });
    await vi.waitFor(() => expect(listening()).toBe(false));
  });

  it("rejects with the shell's reason when the file could not be saved", async () => {
    const { mod, clicks, land } = await inShell();
    const saved = mod.saveFile(new Blob(["x"]), "周报_a.png");
    await vi.waitFor(() => expect(clicks).toHaveLength(1));
    land({ suggested: "周报_a.png", name: "", folder: "", error: "No space left on device" });
    await expect(saved).rejects.toThrow("保存失败：No space left on device");
  });
});
