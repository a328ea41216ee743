// @vitest-environment jsdom
// window.localStorage and __SW__.storage as the shell injects them, over fake
// "ipc" and "storage" message handlers whose answers the tests give by hand.
import { afterEach, describe, expect, it } from "vitest";
import interfaceScript from "./interface.js?raw";
import storageScript from "./storage.js?raw";
import type { PageStorage, StorageRefusal } from "./types";

type Posted = { id: number; key: string; text: string | null };
type Reply = { ok: true; seq: number } | { ok: false; code: string; message: string; text: string | null; seq: number };
type Internals = PageStorage & {
  __load(boot: unknown): void;
  __change(key: string, text: string | null, seq: number, url: string): void;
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
      maxChars: 10,
      seq: 5,
      texts: [
        ["sw-entries", "[1]"],
        ["sw-tags", "[]"],
        ["__proto__", "原型"],
      ],
    });
    expect(storage.state).toBe("ready");
    expect(storage.maxChars).toBe(10);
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
    expect(await refusalOf(storage.write("sw-entries", "x".repeat(11)))).toMatchObject({ code: "too-large" });
    expect(localStorage.getItem("sw-entries")).toBe("[3]");
    expect(posted).toHaveLength(count);
    // Storage.setItem's callers get no throw.
    expect(() => localStorage.setItem("sw-entries", "x".repeat(11))).not.toThrow();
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
