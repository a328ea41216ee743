import { afterEach, describe, expect, it, vi } from "vitest";

const shell = vi.hoisted(() => ({ inside: true, invoke: vi.fn() }));
vi.mock("../../store/bridge", () => ({
  get inDesktopShell() {
    return shell.inside;
  },
  invoke: shell.invoke,
}));

const { getPushMessage, loadAnnouncement, parseAnnouncement } = await import("./announcement");

describe("parseAnnouncement", () => {
  it.each([
    ["系统维护通知", "系统维护通知", null],
    ["新版发布|https://example.com/a?b=1|c", "新版发布|https://example.com/a?b=1|c", null],
    ["新版发布|https://example.com/n", "新版发布", "https://example.com/n"],
    ["a|b|http://example.com/", "a|b", "http://example.com/"],
    ["|https://example.com/", "|https://example.com/", null],
    ["新版 | https://example.com/", "新版 | https://example.com/", null],
    ["新版|HTTPS://example.com/", "新版|HTTPS://example.com/", null],
    ["新版|https://example.com/ ", "新版", "https://example.com/ "],
    // Begins with "http" yet opens as no web address: shown as plain text.
    ["新版|httpx:alert(1)", "新版|httpx:alert(1)", null],
    ["新版|http", "新版|http", null],
    ["新版|", "新版|", null],
  ])("%j", (message, text, url) => {
    expect(parseAnnouncement(message)).toEqual({ text, url });
  });
});

describe("getPushMessage", () => {
  afterEach(() => {
    shell.invoke.mockReset();
    shell.inside = true;
  });

  it.each([
    [{ found: true, message: "公告|https://example.com/" }, "公告|https://example.com/"],
    [{ found: false }, null],
    [{ found: true }, null],
    [{ found: "true", message: "x" }, null],
    [null, null],
  ])("%o -> %j", async (reply, message) => {
    shell.invoke.mockResolvedValue(reply);
    expect(await getPushMessage()).toBe(message);
    expect(shell.invoke).toHaveBeenCalledWith("get_push_message");
  });

  it("gives nothing on a failed call or outside the shell", async () => {
    shell.invoke.mockRejectedValue("dispatcher gone");
    expect(await getPushMessage()).toBeNull();
    shell.inside = false;
    shell.invoke.mockClear();
    expect(await getPushMessage()).toBeNull();
    expect(shell.invoke).not.toHaveBeenCalled();
  });

  it("loads an empty message as no announcement", async () => {
    shell.invoke.mockResolvedValue({ found: true, message: "" });
    expect(await loadAnnouncement()).toBeNull();
    shell.invoke.mockResolvedValue({ found: true, message: "停机|https://example.com/x" });
    expect(await loadAnnouncement()).toEqual({ text: "停机", url: "https://example.com/x" });
  });
});
