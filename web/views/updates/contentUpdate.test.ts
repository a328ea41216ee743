import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const shell = vi.hoisted(() => ({ inside: true, invoke: vi.fn() }));
vi.mock("../../store/bridge", () => ({
  get inDesktopShell() {
    return shell.inside;
  },
  invoke: shell.invoke,
}));

const {
  MAX_CONTENT_BYTES,
  NOT_STORED,
  NO_ROOM,
  RECORDS_MARGIN_BYTES,
  TOO_LARGE,
  UPDATED,
  checkContentUpdate,
  storeContentUpdate,
} = await import("./contentUpdate");
const { STORAGE_QUOTA_BYTES } = await import("../../store/storageUsage");

const KEYS = ["sw-templates", "sw-preset-tags", "sw-changelog"];
const stored = () =>
  Object.fromEntries(KEYS.filter((k) => localStorage.getItem(k) !== null).map((k) => [k, localStorage.getItem(k)]));
const ok = (data: unknown) => ({ ok: true, data: typeof data === "string" ? data : JSON.stringify(data) });

describe("storeContentUpdate", () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["an empty object", ok({}), "内容已更新", {}],
    ["an empty template list", ok({ templates: [] }), "内容已更新", { "sw-templates": "[]" }],
    [
      "all three parts",
      ok({ templates: [{ id: "x" }], preset_tags: { groups: [] }, changelog: "## 2.9.3\n- 修复\n" }),
      "内容已更新",
      { "sw-templates": '[{"id":"x"}]', "sw-preset-tags": '{"groups":[]}', "sw-changelog": "## 2.9.3\n- 修复\n" },
    ],
    ["empty, null, false and 0 parts", ok({ templates: null, preset_tags: 0, changelog: "" }), "内容已更新", {}],
    ["plain words", ok("新的内容"), "内容解析失败，服务器返回格式有误", {}],
    ["a JSON list", ok("[1,2]"), "内容解析失败，服务器返回格式有误", {}],
    [
      "a changelog that is no text",
      ok({ templates: [1], changelog: { v: 1 } }),
      "内容解析失败，服务器返回格式有误",
      {},
    ],
    ["ok without data", { ok: true, data: "" }, "暂无新内容", {}],
    [
      "the shell's message",
      { ok: false, message: "内容服务器暂不可用 (HTTP 204)" },
      "内容服务器暂不可用 (HTTP 204)",
      {},
    ],
    ["no message", { ok: false }, "暂无新内容", {}],
    ["no reply object", null, "暂无新内容", {}],
  ])("%s", (_, reply, text, keys) => {
    expect(storeContentUpdate(reply)).toBe(text);
    expect(stored()).toEqual(keys);
  });

  it("takes all of an update or none: a refused write puts back the texts written before it", () => {
    localStorage.setItem("sw-templates", '["old"]');
    const set = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k: string, v: string) {
      if (k === "sw-changelog") throw new DOMException("full", "QuotaExceededError");
      set.call(this, k, v);
    });
    expect(storeContentUpdate(ok({ templates: [], preset_tags: [], changelog: "x" }))).toBe(NOT_STORED);
    expect(stored()).toEqual({ "sw-templates": '["old"]' });
  });

  // WebKit's counting: Chinese text costs two bytes a character.
  it.each([
    ["larger than such content needs", {}, ok({ changelog: "更".repeat(MAX_CONTENT_BYTES / 2) }), TOO_LARGE],
    [
      "leaving the records less room than the margin",
      { "sw-entries": "记".repeat((STORAGE_QUOTA_BYTES - RECORDS_MARGIN_BYTES) / 2 - 100) },
      ok({ changelog: "更".repeat(200) }),
      NO_ROOM,
    ],
  ])("refuses an update %s and stores nothing", (_, before, reply, text) => {
    for (const [k, v] of Object.entries(before)) localStorage.setItem(k, v);
    expect(storeContentUpdate(reply)).toBe(text);
    expect(stored()).toEqual({});
  });

  it("counts the texts an update replaces as room", () => {
    const old = "更".repeat(50_000);
    localStorage.setItem("sw-changelog", old);
    localStorage.setItem("sw-entries", "记".repeat((STORAGE_QUOTA_BYTES - RECORDS_MARGIN_BYTES) / 2 - 50_020));
    expect(storeContentUpdate(ok({ changelog: "新" + old.slice(1) }))).toBe(UPDATED);
    expect(localStorage.getItem("sw-changelog")?.startsWith("新更")).toBe(true);
  });
});

describe("checkContentUpdate", () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => {
    shell.invoke.mockReset();
    shell.inside = true;
    vi.unstubAllGlobals();
  });

  it("inside the shell: checking, then the outcome; a failed call is a network failure", async () => {
    const texts: string[] = [];
    shell.invoke.mockResolvedValue(ok({ changelog: "c" }));
    await checkContentUpdate((t) => texts.push(t));
    shell.invoke.mockRejectedValue("invalid args");
    await checkContentUpdate((t) => texts.push(t));
    expect(texts).toEqual(["正在检查内容更新...", "内容已更新", "正在检查内容更新...", "网络异常，无法检查内容更新"]);
    expect(shell.invoke).toHaveBeenCalledWith("check_content_update");
  });

  it.each([
    ["a usable answer", async () => new Response('{"changelog":"dev"}'), "内容已更新"],
    ["null", async () => new Response("null"), "暂无新内容"],
    ["an error text", async () => new Response("error: no app"), "暂无新内容"],
    ["a failing status", async () => new Response("x", { status: 503 }), "内容服务器暂不可用"],
    ["no connection", async () => Promise.reject(new TypeError("Failed to fetch")), "网络异常，无法检查内容更新"],
  ])("outside the shell asks the development service: %s", async (_, answer, text) => {
    shell.inside = false;
    const fetch = vi.fn<(url: string) => Promise<Response>>(() => answer());
    vi.stubGlobal("fetch", fetch);
    let last = "";
    await checkContentUpdate((t) => (last = t));
    expect(last).toBe(text);
    expect(String(fetch.mock.calls[0][0])).toMatch(/^http:\/\/127\.0\.0\.1:3000\/.*\?act=get_content&app=a&t=\d+$/);
    expect(shell.invoke).not.toHaveBeenCalled();
  });
});
