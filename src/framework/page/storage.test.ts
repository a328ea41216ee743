// @vitest-environment jsdom
// window.localStorage and __SW__.storage as the shell injects them, over fake
// "ipc" and "storage" message handlers whose answers the tests give by hand.
import { afterEach, describe, expect, it } from "vitest";
import interfaceScript from "./interface.js?raw";
import storageScript from "./storage.js?raw";
import type { PageStorage, StorageRefusal, StorageWrite } from "./types";

type Posted = StorageWrite;
type Reply =
  | { ok: true; seq: number }
  | { ok: false; code: string; message: string; text: string | null; seq: number }
  | { text: string | null; seq: number }
  | null;
type Internals = PageStorage & {
  __load(boot: unknown): void;
  __change(key: string, text: string | null, seq: number, url: string, keep?: [number, number], base?: number): void;
  __receipt(id: number, seq: number): void;
};

const posted: { message: Posted; answer: (r: Reply) => void; fail: (e: Error) => void }[] = [];
window.webkit = {
  messageHandlers: {
    ipc: { postMessage: () => Promise.resolve("null") },
    storage: {
      postMessage: (message) =>
        new Promise((resolve, reject) => {
          posted.push({
            message: message as Posted,
            answer: (r) => resolve(JSON.stringify(r)),
            fail: reject,
          });
        }),
    },
  },
};
for (const script of [interfaceScript, storageScript]) {
  // eslint-disable-next-line @typescript-eslint/no-implied-eval -- the shell runs these scripts from their text too
  (new Function(script) as () => void)();
}
const storage = window.__SW__!.storage as Internals;
const heard: StorageEvent[] = [];
window.addEventListener("storage", (e) => heard.push(e));

afterEach(async () => {
  for (const p of posted.splice(0)) p.answer({ ok: true, seq: 0 });
  await storage.settled();
  heard.length = 0;
});

const last = () => posted.at(-1)!;
const refusalOf = (p: Promise<void>) =>
  p.then(
    () => null,
    (e: StorageRefusal) => e,
  );

describe("before the shell's texts arrive", () => {
  it("reads nothing and refuses writes, and keeps another window's changes for the load", async () => {
    expect(storage.state).toBe("failed");
    expect(localStorage.getItem("sw-entries")).toBeNull();
    expect(await refusalOf(storage.write("sw-entries", "[]"))).toMatchObject({ code: "unavailable" });
    expect(posted).toHaveLength(0);

    storage.__change("sw-tags", '["早"]', 3, "app://localhost/"); // older than the load: dropped
    storage.__change("sw-new", "新", 9, "app://localhost/");
    storage.__load({
      state: "ready",
      failure: "",
      maxChars: 1e6,
      seq: 5,
      texts: [
        ["sw-entries", "[1]", 4],
        ["sw-tags", "[]", 0],
        ["__proto__", "原型", 2],
      ],
    });
    expect(storage.state).toBe("ready");
    expect(storage.maxChars).toBe(1e6);
    // The shell hears what the page holds, so that it hands on only what changes.
    expect(JSON.parse(last().message as unknown as string)).toEqual({
      loaded: 5,
      held: [
        ["sw-entries", 4],
        ["sw-tags", 0],
        ["__proto__", 2],
        ["sw-new", 9],
      ],
    });
    expect(localStorage.getItem("sw-entries")).toBe("[1]");
    expect(localStorage.getItem("sw-tags")).toBe("[]");
    expect(localStorage.getItem("__proto__")).toBe("原型");
    expect(localStorage.getItem("sw-new")).toBe("新");
    expect(localStorage.length).toBe(4);
    expect([0, 1, 2, 3].map((i) => localStorage.key(i)).sort()).toEqual(
      ["__proto__", "sw-entries", "sw-new", "sw-tags"].sort(),
    );
    expect(heard.map((e) => e.key)).toEqual(["sw-new"]);
    expect(Object.keys(localStorage).sort()).toEqual(["__proto__", "sw-entries", "sw-new", "sw-tags"].sort());
    expect((localStorage as unknown as Record<string, string>)["sw-tags"]).toBe("[]");
    expect(typeof localStorage.getItem).toBe("function");
    // A second load (a stray script) changes nothing.
    storage.__load({ state: "failed", failure: "x", maxChars: 0, seq: 0, texts: [] });
    expect(storage.state).toBe("ready");
  });
});

describe("writes", () => {
  it("change the page at once and resolve once the shell has committed them", async () => {
    localStorage.setItem("sw-entries", "[2]");
    expect(localStorage.getItem("sw-entries")).toBe("[2]");
    expect(last().message).toMatchObject({ key: "sw-entries", text: "[2]" });
    let settled = false;
    const all = storage.settled().then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    last().answer({ ok: true, seq: 11 });
    await all;
    expect(settled).toBe(true);

    localStorage.removeItem("sw-entries");
    expect(localStorage.getItem("sw-entries")).toBeNull();
    expect(last().message).toMatchObject({ key: "sw-entries", text: null });
  });

  it("refused, put the page's text back to what the shell holds before they reject", async () => {
    const w = storage.write("sw-tags", '["满"]');
    expect(localStorage.getItem("sw-tags")).toBe('["满"]');
    const id = last().message.id;
    storage.__receipt(id, 20);
    last().answer({ ok: false, code: "full", message: "database or disk is full", text: "[]", seq: 21 });
    const refused = await refusalOf(w);
    expect(refused).toEqual({ code: "full", message: "database or disk is full" });
    expect(localStorage.getItem("sw-tags")).toBe("[]");
  });

  it("refused behind a later write of the same key, leave the later text", async () => {
    const first = storage.write("sw-tags", "一");
    const a = last();
    const second = storage.write("sw-tags", "二");
    const b = last();
    a.answer({ ok: false, code: "locked", message: "database is locked", text: "二", seq: 30 });
    expect(await refusalOf(first)).toMatchObject({ code: "locked" });
    expect(localStorage.getItem("sw-tags")).toBe("二");
    b.answer({ ok: true, seq: 30 });
    await second;
  });

  it("that the shell never took, or that are too long, leave the page as it was", async () => {
    const kept = storage.write("sw-entries", "[3]");
    last().answer({ ok: true, seq: 40 });
    await kept;
    const w = storage.write("sw-entries", "[4]");
    last().fail(new Error("malformed storage message"));
    expect(await refusalOf(w)).toEqual({ code: "io", message: "malformed storage message" });
    expect(localStorage.getItem("sw-entries")).toBe("[3]");

    const count = posted.length;
    expect(await refusalOf(storage.write("sw-entries", "x".repeat(1e6 + 1)))).toMatchObject({ code: "too-large" });
    expect(localStorage.getItem("sw-entries")).toBe("[3]");
    expect(posted).toHaveLength(count);
    // Storage.setItem's callers get no throw.
    expect(() => localStorage.setItem("sw-entries", "x".repeat(1e6 + 1))).not.toThrow();
  });
});

describe("another window's writes", () => {
  it.each([
    // own write unanswered, its number (null: not yet received), the other's number, whose text stays
    { name: "nothing of its own", own: false, receipt: null, seq: 50, kept: "theirs" },
    { name: "an own write the shell has not numbered", own: true, receipt: null, seq: 51, kept: "ours" },
    { name: "an own write numbered before theirs", own: true, receipt: 52, seq: 53, kept: "theirs" },
    { name: "an own write numbered after theirs", own: true, receipt: 55, seq: 54, kept: "ours" },
  ])("with $name: $kept", ({ own, receipt, seq, kept }) => {
    storage.__change("sw-quick", "before", seq - 1, "app://localhost/index.html?mode=floating");
    heard.length = 0;
    if (own) {
      void storage.write("sw-quick", "ours").catch(() => {});
      if (receipt !== null) storage.__receipt(last().message.id, receipt);
    }
    storage.__change("sw-quick", "theirs", seq, "app://localhost/index.html?mode=floating");
    expect(localStorage.getItem("sw-quick")).toBe(kept);
    if (kept === "theirs") {
      expect(heard).toHaveLength(1);
      const e = heard[0];
      expect([e.key, e.oldValue, e.newValue, e.url, e.storageArea]).toEqual([
        "sw-quick",
        own ? "ours" : "before",
        "theirs",
        "app://localhost/index.html?mode=floating",
        null,
      ]);
    } else {
      expect(heard).toHaveLength(0);
    }
  });

  it("heard again or out of order change nothing", () => {
    storage.__change("sw-once", "一", 70, "u");
    storage.__change("sw-once", "一", 70, "u");
    storage.__change("sw-once", "旧", 69, "u");
    expect(localStorage.getItem("sw-once")).toBe("一");
    expect(heard).toHaveLength(1);
  });
});

describe("long texts", () => {
  const head = "[" + '{"text":"周报"},'.repeat(3000);
  const tail = '{"text":"尾"}'.repeat(3000) + "]";
  const putTogether = (old: string, m: Posted) =>
    m.keep ? old.slice(0, m.keep[0]) + m.text! + old.slice(old.length - m.keep[1]) : m.text;

  it("cross as their changed middle, never cut inside a character, against the write the page holds", async () => {
    const first = storage.write("sw-long", head + "😀" + tail);
    last().answer({ ok: true, seq: 80 });
    await first;
    const cases = [
      { name: "an emoji for another", text: head + "😁" + tail, middle: "😁" },
      { name: "a record added at the end", text: head + "😁" + tail + "{}", middle: "{}" },
      { name: "the front changed", text: "[{}," + head.slice(1) + "😁" + tail + "{}", middle: "},{" },
    ];
    let before = head + "😀" + tail;
    for (const c of cases) {
      const w = storage.write("sw-long", c.text);
      const m = last().message;
      expect(m.text, c.name).toBe(c.middle);
      expect(putTogether(before, m), c.name).toBe(c.text);
      before = c.text;
      // The first against the key's write 80, each later one against this page's write before it.
      expect(m.baseSeq, c.name).toBe(c === cases[0] ? 80 : 0);
      expect(m.baseId, c.name).toBe(c === cases[0] ? 0 : posted.at(-2)!.message.id);
      void w.catch(() => {});
    }
    expect(localStorage.getItem("sw-long")).toBe(before);
  });

  it("go again whole when the shell holds another text than they were made against", async () => {
    const first = storage.write("sw-long2", head + tail);
    last().answer({ ok: true, seq: 90 });
    await first;
    const w = storage.write("sw-long2", head + "新" + tail);
    const { id, keep } = last().message;
    expect(keep).toBeDefined();
    last().answer({ ok: false, code: "rebase", message: "the key holds another write", text: null, seq: 0 });
    await Promise.resolve();
    await Promise.resolve();
    expect(last().message).toEqual({ id, key: "sw-long2", text: head + "新" + tail });
    last().answer({ ok: true, seq: 92 });
    await w;
    expect(localStorage.getItem("sw-long2")).toBe(head + "新" + tail);
  });

  it("from another window are put together from the text the page holds, or read again whole", async () => {
    storage.__change("sw-other", head + tail, 100, "u");
    heard.length = 0;
    storage.__change("sw-other", "改", 101, "u", [head.length, tail.length], 100);
    expect(localStorage.getItem("sw-other")).toBe(head + "改" + tail);
    expect(heard.map((e) => e.newValue)).toEqual([head + "改" + tail]);
    // Made against write 101's text, which this page does not hold.
    storage.__change("sw-other", "又", 103, "u", [head.length, tail.length], 102);
    expect(localStorage.getItem("sw-other")).toBe(head + "改" + tail);
    expect(JSON.parse(last().message as unknown as string)).toEqual({ resync: "sw-other" });
    last().answer({ text: head + "又" + tail, seq: 103 });
    await new Promise((ok) => setTimeout(ok));
    expect(localStorage.getItem("sw-other")).toBe(head + "又" + tail);
    expect(heard.at(-1)!.newValue).toBe(head + "又" + tail);
  });
});
