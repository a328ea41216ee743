// The page interface object and the updater's page interface, as the shell
// injects them, over a fake message handler.
import { afterEach, describe, expect, it, vi } from "vitest";
import { installPageInterface, type Answer } from "./testing";
import type { AppUpdate, BridgeMessage, DownloadEvent } from "./types";

let answer: Answer = () => null;
const { posted, api } = installPageInterface((m) => answer(m));
const last = () => posted.at(-1);

afterEach(() => {
  answer = () => null;
  posted.length = 0;
  document.body.replaceChildren();
});

describe("core.invoke", () => {
  it("posts the command with its arguments and resolves with the parsed answer", async () => {
    answer = () => ({ found: true, message: "周报" });
    expect(await api.core.invoke("get_push_message")).toEqual({ found: true, message: "周报" });
    expect(last()).toEqual({ kind: "invoke", cmd: "get_push_message", args: {} });
    await api.core.invoke("open_url", null);
    expect(last()).toEqual({ kind: "invoke", cmd: "open_url", args: {} });
    await api.core.invoke("open_url", { url: "https://example.com/" });
    expect(last()).toEqual({ kind: "invoke", cmd: "open_url", args: { url: "https://example.com/" } });
  });

  it("sends raw bytes as a bytes payload", async () => {
    await api.core.invoke("open_url", new Uint8Array([104, 105]));
    expect(last()).toEqual({ kind: "invoke", cmd: "open_url", bytes: [104, 105] });
    const buffer = new Uint8Array([1, 2, 3, 4]).buffer;
    await api.core.invoke("open_url", new DataView(buffer, 1, 2));
    expect(last()).toEqual({ kind: "invoke", cmd: "open_url", bytes: [2, 3] });
    await api.core.invoke("open_url", buffer);
    expect(last()).toEqual({ kind: "invoke", cmd: "open_url", bytes: [1, 2, 3, 4] });
  });

  it("rejects with the plain text: the shell's, or why the call could not be sent", async () => {
    answer = () => {
      throw "Command get_app_versio not found";
    };
    await expect(api.core.invoke("get_app_versio")).rejects.toBe("Command get_app_versio not found");
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const refused = await api.core.invoke("open_url", cyclic).catch((e: unknown) => e);
    expect(typeof refused).toBe("string");
    expect(refused).toMatch(/circular/i);
  });
});

describe("events", () => {
  it("hands each dispatched event to its listeners until they stop listening", async () => {
    answer = (m) =>
      m.kind === "invoke" && m.cmd === "plugin:event|listen" ? (m.args as { handler: number }).handler : null;
    const a: unknown[] = [];
    const b: unknown[] = [];
    const stopA = await api.event.listen("entry-submitted", (e) => a.push(e));
    const listenMessage = last() as Extract<BridgeMessage, { kind: "invoke" }>;
    expect(listenMessage.cmd).toBe("plugin:event|listen");
    const id = (listenMessage.args as { handler: number }).handler;
    expect(listenMessage.args).toEqual({ event: "entry-submitted", target: { kind: "Any" }, handler: id });
    await api.event.listen("entry-submitted", (e) => b.push(e.payload));
    api.__dispatch("entry-submitted", { n: 1 });
    api.__dispatch("open-quick-entry", null);
    expect(a).toEqual([{ event: "entry-submitted", id, payload: { n: 1 } }]);
    expect(b).toEqual([{ n: 1 }]);

    stopA();
    expect(last()).toEqual({
      kind: "invoke",
      cmd: "plugin:event|unlisten",
      args: { event: "entry-submitted", eventId: id },
    });
    const sent = posted.length;
    stopA();
    expect(posted.length).toBe(sent);
    api.__dispatch("entry-submitted", 2);
    expect(a).toHaveLength(1);
    expect(b).toEqual([{ n: 1 }, 2]);
  });

  it("a throwing listener does not keep the event from the others", async () => {
    vi.useFakeTimers();
    try {
      const got: string[] = [];
      await api.event.listen("boom", () => {
        throw new Error("listener failed");
      });
      await api.event.listen("boom", (e) => got.push(e.event));
      api.__dispatch("boom", null);
      expect(got).toEqual(["boom"]);
      expect(() => vi.runAllTimers()).toThrow("listener failed");
    } finally {
      vi.useRealTimers();
    }
  });

  it("emits with a null payload when none is given", async () => {
    await expect(api.event.emit("themechange")).resolves.toBeUndefined();
    expect(last()).toEqual({ kind: "invoke", cmd: "plugin:event|emit", args: { event: "themechange", payload: null } });
  });
});

describe("process.exit", () => {
  it("posts the exit code, 0 for anything but an integer, and rejects with a refusal's text", async () => {
    await api.process.exit(3);
    expect(last()).toEqual({ kind: "exit", code: 3 });
    await api.process.exit(1.5);
    expect(last()).toEqual({ kind: "exit", code: 0 });
    answer = () => {
      throw "exit refused";
    };
    await expect(api.process.exit(0)).rejects.toBe("exit refused");
  });
});

describe("drag regions", () => {
  const pointer = (type: string, target: Element, init: PointerEventInit) =>
    target.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 1, isPrimary: true, ...init }));

  function region(inner = "<span>ball</span>") {
    const el = document.createElement("div");
    el.setAttribute("data-sw-drag-region", "");
    el.innerHTML = inner;
    document.body.append(el);
    return el.firstElementChild as Element;
  }

  it("a press that travels more than 5 px starts the native move from where it began", () => {
    const ball = region();
    pointer("pointerdown", ball, { button: 0, buttons: 1, screenX: 100, screenY: 200 });
    pointer("pointermove", ball, { buttons: 1, screenX: 103, screenY: 204 });
    expect(posted).toEqual([]);
    pointer("pointermove", ball, { buttons: 1, screenX: 104, screenY: 204 });
    expect(posted).toEqual([{ kind: "drag", x: 100, y: 200 }]);
    pointer("pointermove", ball, { buttons: 1, screenX: 140, screenY: 240 });
    expect(posted).toHaveLength(1);
  });

  it.each([
    ["a press outside any region", () => document.body.appendChild(document.createElement("p")), 0, 1],
    ["a field inside the region", () => region("<input>"), 0, 1],
    ["the secondary button", () => region(), 2, 2],
    ["a released button", () => region(), 0, 0],
  ])("%s starts nothing", (_, target, button, buttons) => {
    const el = target();
    pointer("pointerdown", el, { button, buttons: 1, screenX: 0, screenY: 0 });
    pointer("pointermove", el, { buttons, screenX: 50, screenY: 50 });
    expect(posted).toEqual([]);
  });
});

describe("updater", () => {
  const meta = {
    version: "9.0.0",
    body: "修复",
    currentVersion: "1.0.0",
    date: null,
    rawJson: { version: "9.0.0" },
    rid: 4,
  };

  it("check gives null without a newer version, else a frozen update", async () => {
    expect(await api.updater?.check()).toBeNull();
    expect(last()).toEqual({ kind: "invoke", cmd: "plugin:updater|check", args: {} });
    answer = () => meta;
    const update = (await api.updater?.check()) as AppUpdate;
    expect(update).toMatchObject({
      version: "9.0.0",
      body: "修复",
      currentVersion: "1.0.0",
      date: null,
      rawJson: { version: "9.0.0" },
    });
    expect(Object.isFrozen(update)).toBe(true);
    expect(Object.isFrozen(api.updater)).toBe(true);
  });

  it("names no failed update when the shell left no notice, and leaves no trace of the handoff", () => {
    expect(api.updater?.lastUpdateFailure).toBeNull();
    expect("__SW_UPDATER_NOTICE__" in window).toBe(false);
  });

  it("downloadAndInstall reports the progress events of its own channel, then stops listening", async () => {
    answer = () => meta;
    const update = (await api.updater?.check()) as AppUpdate;
    const events: DownloadEvent[] = [];
    answer = (m) => {
      if (m.kind !== "invoke") return null;
      const args = m.args as { handler?: number; channel?: string };
      if (m.cmd === "plugin:event|listen") return args.handler;
      if (m.cmd === "plugin:updater|download_and_install") {
        api.__dispatch(args.channel ?? "", { event: "Started", data: { contentLength: 10 } });
        api.__dispatch("updater-progress-other", { event: "Progress", data: { chunkLength: 99 } });
        api.__dispatch(args.channel ?? "", { event: "Progress", data: { chunkLength: 10 } });
        api.__dispatch(args.channel ?? "", { event: "Finished" });
      }
      return null;
    };
    posted.length = 0;
    await update.downloadAndInstall((e) => events.push(e));
    expect(events.map((e) => e.event)).toEqual(["Started", "Progress", "Finished"]);
    const [listen, install, unlisten] = posted as Extract<BridgeMessage, { kind: "invoke" }>[];
    const channel = (install.args as { channel: string }).channel;
    expect(channel).toMatch(/^updater-progress-[a-z0-9]+-[a-z0-9]+-\d+$/);
    expect(listen).toMatchObject({ cmd: "plugin:event|listen", args: { event: channel } });
    expect(install).toEqual({ kind: "invoke", cmd: "plugin:updater|download_and_install", args: { rid: 4, channel } });
    expect(unlisten).toMatchObject({ cmd: "plugin:event|unlisten", args: { event: channel } });
  });

  it("a failed download rejects with the updater's text and still stops listening; without a handler nothing listens", async () => {
    answer = () => meta;
    const update = (await api.updater?.check()) as AppUpdate;
    answer = (m) => {
      if (m.kind === "invoke" && m.cmd === "plugin:updater|download_and_install") throw "the signature does not match";
      return m.kind === "invoke" && m.cmd === "plugin:event|listen" ? 1 : null;
    };
    posted.length = 0;
    await expect(update.downloadAndInstall(() => {})).rejects.toBe("the signature does not match");
    expect(posted.map((m) => (m.kind === "invoke" ? m.cmd : m.kind))).toEqual([
      "plugin:event|listen",
      "plugin:updater|download_and_install",
      "plugin:event|unlisten",
    ]);
    posted.length = 0;
    await expect(update.downloadAndInstall()).rejects.toBe("the signature does not match");
    expect(posted.map((m) => (m.kind === "invoke" ? m.cmd : m.kind))).toEqual(["plugin:updater|download_and_install"]);
  });
});
