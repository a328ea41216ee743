import { createHash, pbkdf2Sync } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetAppStoreForTests, useAppStore } from "../../store/appStore";
import { KEYS } from "../../store/recordStorage";
import {
  ACCOUNT_KEY,
  DELETIONS_KEY,
  heldIds,
  markChanged,
  pendingChanges,
  pendingDeletions,
  recordDeletion,
  resetSyncForTests,
  setSyncAccount,
  syncAccount,
} from "../../store/syncBooks";
import { connectSyncClient } from "../../store/syncPush";
import type { Entry, Tag, TagCategory } from "../../store/types";
import {
  KEY_ROUNDS,
  MAX_ANSWER_BYTES,
  PUSH_PART_RECORDS,
  SYNC_POLL_INTERVAL,
  SYNC_RECONNECT_DELAY,
  connectSyncSocket,
  pullChanges,
  pushChanges,
  resetSyncClientForTests,
  sendChanges,
  socketAddress,
  startSync,
  startSyncPolling,
  syncLogin,
  syncNow,
} from "./syncClient";
import { FakeServer, FakeSocket, entry } from "./testServer";

const URL0 = "http://127.0.0.1:3000";

const tag = (id: string, updatedAt: number, categoryId = "cat-1"): Tag => ({
  id,
  name: id,
  color: "#ef4444",
  categoryId,
  createdAt: 1,
  updatedAt,
});
const category = (id: string, order: number, updatedAt = 1): TagCategory => ({
  id,
  name: id,
  order,
  createdAt: 1,
  updatedAt,
});

const state = () => useAppStore.getState();
const stored = <T = unknown>(key: string) => JSON.parse(localStorage.getItem(key) ?? "null") as T;

let server: FakeServer;

function authOk(): FakeServer {
  return server.on("/api/sync/auth", (body) =>
    (body as { card: string }).card === "good-key"
      ? { json: { ok: true, token: "tok-1" } }
      : { json: { ok: false, error: "卡密无效" } },
  );
}

async function login(): Promise<void> {
  authOk();
  expect(await syncLogin("good-key", URL0)).toEqual({ ok: true });
}

// Logged in on a device whose records already reached the key's store once.
async function loginSynced(): Promise<void> {
  await login();
  setSyncAccount({ ...syncAccount()!, full: false });
}

// Records as the user's own changes, due for the next push.
function changedHere(lists: { entries?: Entry[]; tags?: Tag[]; tagCategories?: TagCategory[] }): void {
  useAppStore.setState(lists);
  markChanged({
    entry: lists.entries?.map((e) => e.id),
    tag: lists.tags?.map((t) => t.id),
    tagCategory: lists.tagCategories?.map((c) => c.id),
  });
}

beforeEach(() => {
  localStorage.clear();
  resetSyncForTests();
  resetSyncClientForTests();
  resetAppStoreForTests();
  connectSyncClient(sendChanges);
  useAppStore.setState({ entries: [], tags: [], tagCategories: [category("cat-1", 1)] });
  server = new FakeServer();
  server.install();
  FakeSocket.install();
});

afterEach(() => {
  resetSyncClientForTests();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("syncLogin", () => {
  it("sends the key and a device id, and keeps the address, key and token", async () => {
    await login();
    const [auth] = server.seen;
    expect(auth.url).toBe(URL0 + "/api/sync/auth");
    expect(auth.method).toBe("POST");
    expect(auth.headers).toEqual({ "Content-Type": "application/json" });
    expect(Object.keys(auth.body as object)).toEqual(["card", "device_id", "device_type"]);
    expect(auth.body).toMatchObject({ card: "good-key", device_type: "desktop" });
    expect(state().syncMeta).toMatchObject({ serverUrl: URL0, cardKey: "good-key", token: "tok-1" });
    expect(state().syncMeta.deviceId).toMatch(/^DESK-[0-9A-Z]{1,8}$/);
  });

  it.each([
    ["a refused key", { json: { ok: false, error: "卡密无效" } }, { ok: false, error: "卡密无效" }],
    ["ok without a token", { json: { ok: true } }, { ok: false }],
    ["an empty token", { json: { ok: true, token: "" } }, { ok: false }],
    ["a token that is no text", { json: { ok: true, token: 5 } }, { ok: false }],
    [
      "an error status with JSON",
      { status: 401, json: { ok: false, error: "expired" } },
      { ok: false, error: "expired" },
    ],
    ["a JSON value that is no object", { json: [1, 2] }, { ok: false }],
  ])("fails on %s", async (_name, answer, expected) => {
    server.on("/api/sync/auth", () => answer);
    expect(await syncLogin("k", URL0)).toEqual(expected);
    expect(state().syncMeta.token).toBeNull();
    expect(state().syncMeta.cardKey).toBe("");
  });

  it.each([
    [
      "is down",
      () => {
        throw new TypeError("Failed to fetch");
      },
      "无法连接同步服务器，请检查服务器地址",
    ],
    [
      "does not answer in time",
      () => {
        throw new DOMException("signal is aborted without reason", "AbortError");
      },
      "同步服务器无响应",
    ],
    ["answers no JSON", () => ({ raw: "<html>502</html>" }), "同步服务器的回答无法识别"],
  ])("reports a server that %s in Chinese, not in the browser's words", async (_name, handler, error) => {
    server.on("/api/sync/auth", handler);
    expect(await syncLogin("k", URL0)).toEqual({ ok: false, error });
  });

  it("makes the device id at the first attempt and sends the same one after a failure", async () => {
    await syncLogin("bad", URL0);
    const first = state().syncMeta.deviceId;
    expect(first).toMatch(/^DESK-/);
    await login();
    expect(server.seen.map((s) => (s.body as { device_id: string }).device_id)).toEqual([first, first]);
  });

  it("uses the address as typed, so a trailing slash doubles in the path", async () => {
    authOk();
    await syncLogin("good-key", URL0 + "/");
    expect(server.seen[0].url).toBe(URL0 + "//api/sync/auth");
  });
});

describe("the key's fingerprint", () => {
  const pbkdf2 = (key: string, salt: string) =>
    pbkdf2Sync(key, Buffer.from(salt, "hex"), KEY_ROUNDS, 32, "sha256").toString("hex");
  const legacy = (key: string) =>
    createHash("sha256")
      .update("scribwell-sync-key\0" + key)
      .digest("hex");

  it("is PBKDF2 of the key with this installation's salt; the books never hold the key", async () => {
    await login();
    const first = syncAccount()!;
    expect(first).toEqual({
      key: pbkdf2("good-key", first.salt!),
      salt: expect.stringMatching(/^[0-9a-f]{32}$/) as string,
      rounds: KEY_ROUNDS,
      full: true,
    });
    expect(localStorage.getItem(ACCOUNT_KEY)).not.toContain("good-key");
    // Another installation salts the same key otherwise.
    localStorage.clear();
    resetSyncForTests();
    await syncLogin("good-key", URL0);
    expect(syncAccount()!.salt).not.toBe(first.salt);
    expect(syncAccount()!.key).not.toBe(first.key);
  });

  it("kept the old way, it is recognised once and rewritten salted; another key is a change of key", async () => {
    const account = { key: legacy("good-key"), full: false, server: URL0, pulledAt: 42 };
    setSyncAccount(account);
    useAppStore.setState({ entries: [entry("a", 5)] });
    await login();
    const rewritten = syncAccount()!;
    expect(rewritten).toEqual({
      ...account,
      key: pbkdf2("good-key", rewritten.salt!),
      salt: rewritten.salt,
      rounds: KEY_ROUNDS,
    });
    expect(state().syncMeta.lastSyncAt).toBe(42);
    expect(heldIds().entry.size).toBe(0);
    // The new form is recognised as it stands.
    useAppStore.getState().setSyncMeta({ cardKey: "" });
    await login();
    expect(syncAccount()).toEqual(rewritten);
    // An old fingerprint of another key: the records here stay with that key.
    setSyncAccount({ key: legacy("other-key"), full: false });
    await syncLogin("good-key", URL0);
    expect(heldIds().entry).toEqual(new Set(["a"]));
    const changed = syncAccount()!;
    expect(changed).toEqual({
      key: pbkdf2("good-key", changed.salt!),
      salt: changed.salt,
      rounds: KEY_ROUNDS,
      full: false,
    });
  });
});

describe("pushChanges", () => {
  it("sends nothing before a login", async () => {
    useAppStore.setState({ entries: [entry("a", 5)] });
    expect(await pushChanges()).toEqual({ ok: false });
    expect(server.seen).toHaveLength(0);
  });

  it("sends changed records first and the deletions of their kind after them, then clears what it sent", async () => {
    await loginSynced();
    let seen: unknown;
    server.on("/api/sync/push", (body) => {
      seen = body;
      return { json: { ok: true, accepted: 3 } };
    });
    useAppStore.setState({ entries: [entry("sample")], tagCategories: [category("cat-1", 1, 0)] });
    changedHere({ entries: [entry("a", 5), entry("sample")], tags: [tag("t", 7)] });
    markChanged({ entry: ["sample"] });
    useAppStore.setState({ entries: [entry("a", 5)] });
    recordDeletion("entry", "gone", 9);
    recordDeletion("tagCategory", "c-gone", 10);
    const before = Date.now();
    expect(await pushChanges()).toEqual({ ok: true, accepted: 3 });
    expect(seen).toEqual({
      entries: [entry("a", 5), { id: "gone", deleted: true, updatedAt: 9 }],
      tags: [tag("t", 7)],
      tagCategories: [{ id: "c-gone", deleted: true, updatedAt: 10 }],
    });
    const push = server.seen[1];
    expect(push.headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer tok-1" });
    expect(pendingDeletions()).toEqual([]);
    expect(pendingChanges().entry.size).toBe(0);
    expect(state().syncMeta.lastPushAt).toBeGreaterThanOrEqual(before);

    // Only records changed after that push go with the next one, whatever their stamps say.
    changedHere({ entries: [entry("a", 5), entry("b", 1)] });
    markChanged({ entry: ["b"] });
    await pushChanges();
    expect((server.seen[2].body as { entries: Entry[] }).entries.map((e) => e.id)).toEqual(["a", "b"]);
  });

  it("with nothing to send answers pushed 0 without a request", async () => {
    await loginSynced();
    useAppStore.setState({ entries: [entry("sample")], tagCategories: [category("cat-1", 1, 0)] });
    expect(await pushChanges()).toEqual({ ok: true, pushed: 0 });
    expect(server.paths()).toEqual(["/api/sync/auth"]);
    expect(state().syncMeta.lastPushAt).not.toBeNull();
  });

  it.each([
    ["a status outside 2xx", () => ({ status: 500, json: { ok: true } })],
    ["ok false", () => ({ json: { ok: false } })],
    ["no JSON", () => ({ raw: "oops" })],
    [
      "a network failure",
      () => {
        throw new TypeError("Failed to fetch");
      },
    ],
  ])("keeps records and deletions pending on %s", async (_name, handler) => {
    await loginSynced();
    server.on("/api/sync/push", handler);
    changedHere({ entries: [entry("a", 5)] });
    recordDeletion("tag", "t", 3);
    expect((await pushChanges()).ok).toBe(false);
    expect(state().syncMeta.lastPushAt).toBeNull();
    expect(pendingDeletions()).toEqual([{ type: "tag", id: "t", updatedAt: 3 }]);
    expect([...pendingChanges().entry.keys()]).toEqual(["a"]);
  });

  it("keeps a deletion made while the push was under way for the next push", async () => {
    await login();
    recordDeletion("entry", "first", 1);
    server.on("/api/sync/push", () => {
      recordDeletion("entry", "meanwhile", 2);
      return { json: { ok: true } };
    });
    await pushChanges();
    expect(pendingDeletions()).toEqual([{ type: "entry", id: "meanwhile", updatedAt: 2 }]);
    expect(stored(DELETIONS_KEY)).toEqual([{ type: "entry", id: "meanwhile", updatedAt: 2 }]);
  });

  it("pushes a tag's deletion but not the entries the store took its id from", async () => {
    await loginSynced();
    useAppStore.setState({ entries: [entry("e", 1, { tags: ["t"] })], tags: [tag("t", 1)] });
    useAppStore.getState().setSyncMeta({ lastPushAt: 10 });
    await state().deleteTag("t");
    server.on("/api/sync/push", () => ({ json: { ok: true } }));
    await pushChanges();
    const body = server.seen[1].body as { entries: unknown[]; tags: { id: string; deleted?: boolean }[] };
    expect(body.entries).toEqual([]);
    expect(body.tags).toEqual([expect.objectContaining({ id: "t", deleted: true })]);
  });
});

describe("pullChanges", () => {
  async function pullWith(answer: unknown): Promise<boolean> {
    server.on("/api/sync/pull", () => ({ json: answer }));
    return (await pullChanges()).ok;
  }

  it("sends lastSyncAt and keeps the server's time", async () => {
    await login();
    expect(await pullWith({ ok: true, serverTime: 1234 })).toBe(true);
    expect(server.seen[1].body).toEqual({ lastSyncAt: null });
    expect(state().syncMeta.lastSyncAt).toBe(1234);
    await pullWith({ ok: true });
    expect(server.seen[2].body).toEqual({ lastSyncAt: 1234 });
    expect(state().syncMeta.lastSyncAt).toBeGreaterThan(1234);
  });

  it("merges last writer wins: a tie goes to the server, older copies and ones without a time are ignored", async () => {
    await login();
    useAppStore.setState({
      entries: [entry("tie", 10), entry("newer-here", 20), entry("no-time-there", 5), entry("no-time-here")],
    });
    await pullWith({
      ok: true,
      entries: [
        entry("tie", 10, { content: "remote" }),
        entry("newer-here", 19, { content: "remote" }),
        entry("no-time-there", undefined, { content: "remote" }),
        entry("no-time-here", 1, { content: "remote" }),
        entry("new", 3, { content: "remote" }),
      ],
    });
    expect(state().entries.map((e) => [e.id, e.content])).toEqual([
      ["tie", "remote"],
      ["newer-here", "内容 newer-here"],
      ["no-time-there", "内容 no-time-there"],
      ["no-time-here", "remote"],
      ["new", "remote"],
    ]);
    // Merged records are saved: they are not pulled again.
    expect(stored<Entry[]>(KEYS.entries).map((e) => e.id)).toEqual([
      "tie",
      "newer-here",
      "no-time-there",
      "no-time-here",
      "new",
    ]);
  });

  it("removes entries deleted elsewhere and saves the list without them", async () => {
    await login();
    useAppStore.setState({ entries: [entry("keep", 1), entry("gone", 2)] });
    await pullWith({
      ok: true,
      entries: [
        { id: "gone", deleted: true, updatedAt: 2 },
        { id: "never-here", deleted: true, updatedAt: 2 },
      ],
    });
    expect(state().entries.map((e) => e.id)).toEqual(["keep"]);
    expect(stored<Entry[]>(KEYS.entries).map((e) => e.id)).toEqual(["keep"]);
  });

  it("applies tag and category deletions unless the local copy is newer", async () => {
    await login();
    useAppStore.setState({
      entries: [entry("e", 1, { tags: ["t-old", "t-new"] })],
      tags: [tag("t-old", 5, "c-gone"), tag("t-new", 50)],
      tagCategories: [category("cat-1", 1), category("c-gone", 2, 5), category("c2", 0, 5)],
    });
    await pullWith({
      ok: true,
      tags: [
        { id: "t-old", deleted: true, updatedAt: 10 },
        { id: "t-new", deleted: true, updatedAt: 10 },
      ],
      tagCategories: [{ id: "c-gone", deleted: true, updatedAt: 10 }],
    });
    expect(state().tags.map((t) => t.id)).toEqual(["t-new"]);
    expect(state().entries[0].tags).toEqual(["t-new"]);
    expect(state().entries[0].updatedAt).toBe(1);
    expect(state().tagCategories.map((c) => c.id)).toEqual(["cat-1", "c2"]);
    expect(stored<Tag[]>(KEYS.tags).map((t) => t.id)).toEqual(["t-new"]);
  });

  it("leaves the tags of a category deleted elsewhere as they are; an emptied list falls back to the defaults", async () => {
    await login();
    useAppStore.setState({
      tags: [tag("t", 1, "c-gone")],
      tagCategories: [category("c-gone", 1), category("later", 9)],
    });
    // The device that deleted it sends the tags moved; meanwhile the lists show them under the first category.
    await pullWith({ ok: true, tagCategories: [{ id: "c-gone", deleted: true, updatedAt: 2 }] });
    expect(state().tags[0].categoryId).toBe("c-gone");
    await pullWith({ ok: true, tagCategories: [{ id: "later", deleted: true, updatedAt: 40 }] });
    expect(state().tagCategories.map((c) => [c.id, c.updatedAt])).toEqual(
      ["cat-1", "cat-2", "cat-3", "cat-4"].map((id) => [id, 41]),
    );
    expect(stored(KEYS.categories)).toEqual(state().tagCategories);
  });

  it.each([
    ["ok false", { ok: false, entries: [entry("x", 1)], serverTime: 99 }],
    ["no object", [entry("x", 1)]],
    ["ok missing", { entries: [entry("x", 1)] }],
  ])("on %s merges nothing, keeps lastSyncAt and fails", async (_name, answer) => {
    await login();
    useAppStore.getState().setSyncMeta({ lastSyncAt: 7 });
    expect(await pullWith(answer)).toBe(false);
    expect(state().entries).toEqual([]);
    expect(state().syncMeta.lastSyncAt).toBe(7);
  });

  it("skips malformed lists and elements", async () => {
    await login();
    useAppStore.setState({ entries: [entry("a", 1)] });
    expect(
      await pullWith({
        ok: true,
        entries: [null, 5, "x", { id: 3, deleted: true }, { nonsense: true }, { id: "", content: "x" }, entry("b", 2)],
        tags: "none",
        tagCategories: {},
      }),
    ).toBe(true);
    expect(state().entries.map((e) => e.id)).toEqual(["a", "b"]);
  });

  it("fails without a login, on an error status and on a network failure", async () => {
    expect((await pullChanges()).ok).toBe(false);
    await login();
    server.on("/api/sync/pull", () => ({ status: 503, json: { ok: true } }));
    expect((await pullChanges()).ok).toBe(false);
    server.routes.delete("/api/sync/pull");
    expect((await pullChanges()).ok).toBe(false);
  });
});

// The three kinds of record, as the store holds them and as push and pull name them.
const KINDS = [
  ["entry", "entries", (id: string, at: number) => entry(id, at)],
  ["tag", "tags", (id: string, at: number) => tag(id, at)],
  ["tagCategory", "tagCategories", (id: string, at: number) => category(id, 5, at)],
] as const;
type ListName = (typeof KINDS)[number][1];
const ids = (list: ListName) => (state()[list] as { id: string }[]).map((r) => r.id);
const base = (list: ListName) => (list === "tagCategories" ? ["cat-1"] : []);

describe("deletions against edits", () => {
  // The deletion's time, the local or pulled record's time, and whether the record is there afterwards.
  const cases = KINDS.flatMap(([kind, list, make]) =>
    [
      { deletedAt: 2, changedAt: 50, kept: true },
      { deletedAt: 50, changedAt: 2, kept: false },
      { deletedAt: 10, changedAt: 10, kept: false },
    ].map((c) => ({ kind, list, make, ...c })),
  );

  it.each(cases)(
    "$kind: a pulled deletion at $deletedAt against a local edit at $changedAt keeps it: $kept",
    async ({ list, make, deletedAt, changedAt, kept }) => {
      await loginSynced();
      useAppStore.setState({ [list]: [...(state()[list] as object[]), make("z", changedAt)] });
      // The edit was pushed already; a deletion it outlived must not leave the server without it.
      useAppStore.getState().setSyncMeta({ lastPushAt: 1000 });
      server.on("/api/sync/pull", () => ({
        json: { ok: true, [list]: [{ id: "z", deleted: true, updatedAt: deletedAt }] },
      }));
      await pullChanges();
      expect(ids(list)).toEqual(kept ? [...base(list), "z"] : base(list));
      let pushed: Record<string, { id: string }[]> = {};
      server.on("/api/sync/push", (body) => {
        pushed = body as typeof pushed;
        return { json: { ok: true } };
      });
      await pushChanges();
      expect(pushed[list]?.map((r) => r.id) ?? []).toEqual(kept ? ["z"] : []);
      // Sent once; the push after it carries nothing.
      expect(await pushChanges()).toEqual({ ok: true, pushed: 0 });
    },
  );

  it.each(cases)(
    "$kind: a pending deletion at $deletedAt against a pulled copy at $changedAt at login gives it back: $kept",
    async ({ kind, list, make, deletedAt, changedAt, kept: back }) => {
      useAppStore.setState({ [list]: base(list).map((id) => category(id, 1)) });
      recordDeletion(kind, "z", deletedAt);
      authOk();
      let pushed: Record<string, { id: string; deleted?: boolean }[]> = {};
      server
        .on("/api/sync/pull", () => ({ json: { ok: true, [list]: [make("z", changedAt)] } }))
        .on("/api/sync/push", (body) => {
          pushed = body as typeof pushed;
          return { json: { ok: true } };
        });
      await syncLogin("good-key", URL0);
      await startSync();
      expect(ids(list)).toEqual(back ? [...base(list), "z"] : base(list));
      // The login's push sends the deletion that held, never the record it held
      // against; a copy that beat the deletion came from the server and does not go back.
      const sent = pushed[list].filter((r) => r.id === "z");
      expect(sent).toEqual(back ? [] : [{ id: "z", deleted: true, updatedAt: deletedAt }]);
      expect(pendingDeletions()).toEqual([]);
    },
  );

  it("a pending deletion that a failed push kept holds at every later pull", async () => {
    await login();
    await state().addEntry("删掉我", []);
    const z = state().entries[0];
    await state().deleteEntry(z.id);
    server
      .on("/api/sync/push", () => ({ status: 500, json: {} }))
      .on("/api/sync/pull", () => ({ json: { ok: true, entries: [z] } }));
    for (let i = 0; i < 2; i++) {
      await syncNow();
      expect(state().entries).toEqual([]);
    }
    expect(stored(KEYS.entries)).toEqual([]);
    expect(pendingDeletions()).toEqual([{ type: "entry", id: z.id, updatedAt: expect.any(Number) as number }]);
  });
});

describe("syncNow and startSync", () => {
  const result = (pushed: boolean, pulled: boolean, more = {}) => ({
    ok: pushed && pulled,
    pushed,
    pulled,
    loginLost: false,
    notStored: false,
    tooLarge: false,
    ...more,
  });
  it("syncNow says how the push and the pull went", async () => {
    await loginSynced();
    changedHere({ entries: [entry("a", 5)] });
    server.on("/api/sync/push", () => ({ json: { ok: true } })).on("/api/sync/pull", () => ({ json: { ok: false } }));
    expect(await syncNow()).toEqual(result(true, false));
    server.on("/api/sync/pull", () => ({ json: { ok: true } }));
    expect(await syncNow()).toEqual(result(true, true));
    expect(server.paths().slice(1)).toEqual(["/api/sync/push", "/api/sync/pull", "/api/sync/pull"]);
    changedHere({ entries: [entry("a", 6)] });
    server
      .on("/api/sync/push", () => ({ status: 502, json: {} }))
      .on("/api/sync/pull", () => ({ status: 502, json: {} }));
    expect(await syncNow()).toEqual(result(false, false));
  });

  it("startSync pulls, pushes, then opens the socket", async () => {
    expect(await startSync()).toMatchObject({ pulled: false, pushed: false });
    expect(server.seen).toHaveLength(0);
    await login();
    useAppStore.setState({ entries: [entry("a", 5)] });
    server.on("/api/sync/push", () => ({ json: { ok: true } })).on("/api/sync/pull", () => ({ json: { ok: true } }));
    expect(await startSync()).toEqual({
      pulled: true,
      pushed: true,
      loginLost: false,
      notStored: false,
      tooLarge: false,
    });
    expect(server.paths().slice(1)).toEqual(["/api/sync/pull", "/api/sync/push"]);
    expect(FakeSocket.last().url).toBe("ws://127.0.0.1:3000/ws");
  });
});

describe("change notices", () => {
  it.each([
    ["http://127.0.0.1:3000", "ws://127.0.0.1:3000/ws"],
    ["https://sync.example.org/", "wss://sync.example.org/ws"],
    ["http://h/base//", "ws://h/base//ws"],
  ])("%s listens at %s", (url, ws) => {
    expect(socketAddress(url)).toBe(ws);
  });

  it("authenticates with the token when open, catches up, pulls on remote_change and ignores anything else", async () => {
    await loginSynced();
    server
      .on("/api/sync/pull", () => ({ json: { ok: true, entries: [entry("from-phone", 3)] } }))
      .on("/api/sync/push", () => ({ json: { ok: true } }));
    changedHere({ entries: [entry("offline-edit", 2)] });
    connectSyncSocket();
    connectSyncSocket();
    expect(FakeSocket.all).toHaveLength(1);
    const ws = FakeSocket.last();
    ws.open();
    expect(JSON.parse(ws.sent[0])).toEqual({ type: "auth", token: "tok-1" });
    expect(Object.keys(JSON.parse(ws.sent[0]) as object)).toEqual(["type", "token"]);
    expect(state().syncMeta.wsConnected).toBe(true);
    // What changed while it was closed: the offline edit goes, then what others changed comes.
    await vi.waitFor(() => expect(server.paths()).toEqual(["/api/sync/auth", "/api/sync/push", "/api/sync/pull"]));
    expect((server.seen[1].body as { entries: Entry[] }).entries.map((e) => e.id)).toEqual(["offline-edit"]);
    await vi.waitFor(() => expect(state().entries.map((e) => e.id)).toEqual(["offline-edit", "from-phone"]));
    for (const data of ["not json", '{"type":"hello"}', "null", "[1]"]) ws.receive(data);
    ws.receive('{"type":"remote_change"}');
    await vi.waitFor(() => expect(server.paths()).toHaveLength(4));
    expect(server.paths()[3]).toBe("/api/sync/pull");
  });

  it("reconnects 5 s after a close or an error while the server is away", async () => {
    await loginSynced();
    server.on("/api/sync/push", () => ({ json: { ok: true } })).on("/api/sync/pull", () => ({ json: { ok: true } }));
    vi.useFakeTimers();
    connectSyncSocket();
    FakeSocket.last().open();
    FakeSocket.last().close();
    expect(state().syncMeta.wsConnected).toBe(false);
    await vi.advanceTimersByTimeAsync(SYNC_RECONNECT_DELAY - 1);
    expect(FakeSocket.all).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(FakeSocket.all).toHaveLength(2);
    // One that never opened: a pull first tells whether the login still holds.
    server.routes.delete("/api/sync/pull");
    for (let i = 0; i < 3; i++) {
      FakeSocket.last().fail();
      await vi.advanceTimersByTimeAsync(SYNC_RECONNECT_DELAY);
    }
    expect(FakeSocket.all).toHaveLength(5);
    FakeSocket.last().open();
    expect(state().syncMeta.wsConnected).toBe(true);
  });

  it("plans no retry when the socket cannot be created, and does nothing without a token", async () => {
    connectSyncSocket();
    expect(FakeSocket.all).toHaveLength(0);
    await login();
    useAppStore.getState().setSyncMeta({ serverUrl: "ftp://x" });
    vi.useFakeTimers();
    connectSyncSocket();
    vi.advanceTimersByTime(SYNC_RECONNECT_DELAY * 3);
    expect(FakeSocket.all).toHaveLength(0);
  });
});

describe("polling", () => {
  it("pushes then pulls every 30 s while no socket is connected, and idles while one is", async () => {
    await loginSynced();
    server.on("/api/sync/push", () => ({ json: { ok: true } })).on("/api/sync/pull", () => ({ json: { ok: true } }));
    changedHere({ entries: [entry("a", 5)] });
    vi.useFakeTimers();
    server.on("/api/sync/pull", () => ({ status: 500, json: {} }));
    startSyncPolling();
    startSyncPolling();
    await vi.advanceTimersByTimeAsync(SYNC_POLL_INTERVAL - 1);
    expect(server.paths()).toEqual(["/api/sync/auth"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(server.paths().slice(1)).toEqual(["/api/sync/push", "/api/sync/pull"]);
    useAppStore.getState().setSyncMeta({ wsConnected: true });
    await vi.advanceTimersByTimeAsync(SYNC_POLL_INTERVAL * 2);
    expect(server.seen).toHaveLength(3);
    useAppStore.getState().setSyncMeta({ wsConnected: false });
    await vi.advanceTimersByTimeAsync(SYNC_POLL_INTERVAL);
    // The failed pull left lastSyncAt alone, so the next poll asks from the same point.
    expect(server.paths().slice(3)).toEqual(["/api/sync/pull"]);
  });

  it("a local edit is pushed 1.5 s after the last one, also while the socket is connected", async () => {
    await loginSynced();
    server.on("/api/sync/push", () => ({ json: { ok: true } }));
    useAppStore.getState().setSyncMeta({ wsConnected: true });
    vi.useFakeTimers();
    await state().addEntry("一", []);
    await vi.advanceTimersByTimeAsync(1000);
    await state().addEntry("二", []);
    await vi.advanceTimersByTimeAsync(1499);
    expect(server.paths()).toEqual(["/api/sync/auth"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(server.paths()).toEqual(["/api/sync/auth", "/api/sync/push"]);
    expect((server.seen[1].body as { entries: Entry[] }).entries.map((e) => e.content)).toEqual(["二", "一"]);
  });
});

describe("what a push carries", () => {
  const pushedIds = (i: number, list: "entries" | "tags" | "tagCategories" = "entries") =>
    ((server.seen[i].body as Record<string, { id: string }[]>)[list] ?? []).map((r) => r.id);
  const okPush = () => server.on("/api/sync/push", () => ({ json: { ok: true } }));

  it("the first login on a device sends every stamped record once; later pushes only what changed here", async () => {
    useAppStore.setState({ entries: [entry("old", 5), entry("sample")], tags: [tag("t", 3)] });
    await login();
    okPush();
    await pushChanges();
    expect(pushedIds(1)).toEqual(["old"]);
    expect(pushedIds(1, "tags")).toEqual(["t"]);
    expect(syncAccount()).toMatchObject({ full: false });
    // A record pulled, even one stamped ahead by a fast clock, is not pushed back.
    server.on("/api/sync/pull", () => ({ json: { ok: true, entries: [entry("pulled", Date.now() + 6e5)] } }));
    await pullChanges();
    expect(await pushChanges()).toEqual({ ok: true, pushed: 0 });
    // With the clock set back ten minutes an edit still goes.
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.now() - 6e5);
    await state().updateEntry("old", { content: "回拨后修改" });
    await pushChanges();
    expect(pushedIds(3)).toEqual(["old"]);
  });

  it("the first push of a device that pulled first sends none of what it pulled", async () => {
    useAppStore.setState({ entries: [entry("mine", 5)], tags: [] });
    await login();
    okPush();
    server.on("/api/sync/pull", () => ({ json: { ok: true, entries: [entry("theirs", 9)], tags: [tag("t", 3)] } }));
    await pullChanges();
    await pushChanges();
    expect(pushedIds(2)).toEqual(["mine"]);
    expect(pushedIds(2, "tags")).toEqual([]);
  });

  it("a start after a restart sends what changed before it and asks only for what changed since", async () => {
    await loginSynced();
    okPush();
    server.on("/api/sync/pull", () => ({ json: { ok: true, serverTime: 4321 } }));
    await pullChanges();
    useAppStore.setState({ entries: [entry("a", 5), entry("b", 6)] });
    await state().updateEntry("b", { content: "重启前的修改" });
    // The program ends before the push; the next run logs in again.
    resetSyncClientForTests();
    resetAppStoreForTests();
    await login();
    await pushChanges();
    expect(pushedIds(3)).toEqual(["b"]);
    await pullChanges();
    expect(server.seen.at(-1)!.body).toEqual({ lastSyncAt: 4321 });
  });

  it("after a change of sync key keeps the old key's records here and sends only what is new", async () => {
    await loginSynced();
    okPush();
    changedHere({ entries: [entry("old-1", 5), entry("old-2", 6)] });
    recordDeletion("entry", "old-gone", 7);
    server.on("/api/sync/auth", () => ({ json: { ok: true, token: "tok-2" } }));
    expect(await syncLogin("another-key", URL0)).toEqual({ ok: true });
    expect(state().syncMeta.lastSyncAt).toBeNull();
    await state().updateEntry("old-1", { content: "旧密钥的记录，改过" });
    await state().addEntry("新密钥下新增", []);
    recordDeletion("entry", "old-2", 9);
    await pushChanges();
    const sent = server.seen.at(-1)!.body as { entries: { id: string; content?: string }[] };
    expect(sent.entries.map((e) => e.content)).toEqual(["新密钥下新增"]);
    expect(pendingDeletions()).toEqual([]);
    // A record of the new key's store with the same id is the new key's from then on.
    server.on("/api/sync/pull", () => ({ json: { ok: true, entries: [entry("old-1", 50, { content: "新账户的" })] } }));
    await pullChanges();
    await state().updateEntry("old-1", { content: "新账户的，改过" });
    await pushChanges();
    expect(pushedIds(server.seen.length - 1)).toEqual(["old-1"]);
  });

  it("sends a large push in parts, and a part that fails keeps the rest due", async () => {
    await loginSynced();
    const many = Array.from({ length: PUSH_PART_RECORDS * 2 + 10 }, (_, i) => entry(`e${i}`, 1));
    changedHere({ entries: many });
    let parts = 0;
    server.on("/api/sync/push", () => (++parts === 2 ? { status: 503, json: {} } : { json: { ok: true } }));
    expect((await pushChanges()).ok).toBe(false);
    expect(pendingChanges().entry.size).toBe(PUSH_PART_RECORDS + 10);
    expect(await pushChanges()).toEqual({ ok: true });
    expect(server.seen.slice(1).map((s) => (s.body as { entries: unknown[] }).entries.length)).toEqual([
      PUSH_PART_RECORDS,
      PUSH_PART_RECORDS,
      PUSH_PART_RECORDS,
      10,
    ]);
    expect(pendingChanges().entry.size).toBe(0);
  });

  it("never sends a deletion without an id, and a record the server refuses does not hold up the others", async () => {
    await loginSynced();
    recordDeletion("tag", "", 3);
    expect(pendingDeletions()).toEqual([]);
    changedHere({ entries: [entry("good-1", 1), entry("bad", 1), entry("good-2", 1)] });
    server.on("/api/sync/push", (body) =>
      (body as { entries: { id: string }[] }).entries.some((e) => e.id === "bad")
        ? { status: 400, json: { ok: false } }
        : { json: { ok: true } },
    );
    expect((await pushChanges()).ok).toBe(true);
    expect(state().syncMeta.refused).toBe(1);
    expect(pendingChanges().entry.size).toBe(0);
    changedHere({ entries: [entry("later", 2)] });
    await pushChanges();
    expect(pushedIds(server.seen.length - 1)).toEqual(["later"]);
  });
});

describe("a lost login", () => {
  it("logs in again with the key held and carries on", async () => {
    await loginSynced();
    let token = "tok-1";
    server
      .on("/api/sync/auth", () => ({ json: { ok: true, token: (token = "tok-2") } }))
      .on("/api/sync/pull", (_b, seen) =>
        seen.headers.Authorization === `Bearer ${token}` && token === "tok-2"
          ? { json: { ok: true } }
          : { status: 401, json: {} },
      );
    expect(await pullChanges()).toEqual({ ok: true });
    expect(state().syncMeta.token).toBe("tok-2");
    expect(server.paths().slice(1)).toEqual(["/api/sync/pull", "/api/sync/auth", "/api/sync/pull"]);
  });

  it("when the key is refused too: logged out, said so, and the socket is not retried", async () => {
    await loginSynced();
    vi.useFakeTimers();
    connectSyncSocket();
    FakeSocket.last().open();
    server
      .on("/api/sync/auth", () => ({ json: { ok: false, error: "卡密已过期" } }))
      .on("/api/sync/pull", () => ({ status: 401, json: {} }))
      .on("/api/sync/push", () => ({ status: 401, json: {} }));
    changedHere({ entries: [entry("a", 1)] });
    expect(await syncNow()).toMatchObject({ ok: false, loginLost: true });
    expect(state().syncMeta).toMatchObject({ token: null, loginLost: true, wsConnected: false });
    await vi.advanceTimersByTimeAsync(SYNC_RECONNECT_DELAY * 4);
    expect(FakeSocket.all).toHaveLength(1);
    // What was due stays due for the next login.
    expect([...pendingChanges().entry.keys()]).toEqual(["a"]);
  });
});

describe("pulls", () => {
  it("a burst of notices runs one pull and one more after it", async () => {
    await loginSynced();
    let release: () => void = () => {};
    let calls = 0;
    server.on("/api/sync/pull", async () => {
      calls++;
      if (calls === 1) await new Promise<void>((r) => (release = r));
      return { json: { ok: true } };
    });
    connectSyncSocket();
    const ws = FakeSocket.last();
    ws.onopen = null;
    for (let i = 0; i < 200; i++) ws.receive('{"type":"remote_change"}');
    await vi.waitFor(() => expect(calls).toBe(1));
    release();
    await vi.waitFor(() => expect(calls).toBe(2));
    expect(await pullChanges()).toEqual({ ok: true });
    expect(calls).toBe(3);
  });

  it("records that storage refuses are not taken, and are asked for again", async () => {
    await loginSynced();
    useAppStore.getState().setSyncMeta({ lastSyncAt: 7 });
    server.on("/api/sync/pull", () => ({ json: { ok: true, entries: [entry("x", 1)], serverTime: 99 } }));
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(await pullChanges()).toEqual({ ok: false, notStored: true });
    setItem.mockRestore();
    expect(state().entries).toEqual([]);
    expect(state().saveError?.reason).toBe("quota");
    expect(state().syncMeta.lastSyncAt).toBe(7);
    expect(await pullChanges()).toEqual({ ok: true });
    expect(state().entries.map((e) => e.id)).toEqual(["x"]);
  });

  // An answer that begins as a good pull and goes on in 1 MiB parts up to 200 MiB.
  function endlessPull(read: { parts: number }): Response {
    const first = new TextEncoder().encode('{"ok":true,"serverTime":99,"entries":[' + JSON.stringify(entry("x", 1)));
    const part = new TextEncoder().encode("," + JSON.stringify(entry("y", 1)).padEnd(1024 * 1024 - 1, " "));
    return new Response(
      new ReadableStream<Uint8Array>({
        pull(controller) {
          read.parts++;
          if (read.parts > 200) controller.close();
          else controller.enqueue(read.parts === 1 ? first : part);
        },
      }),
    );
  }

  it.each([
    ["its length declared", () => new Response("{}", { headers: { "Content-Length": String(MAX_ANSWER_BYTES + 1) } })],
    ["streamed without a length", (read: { parts: number }) => endlessPull(read)],
  ])("a pull answer longer than records can be (%s) is refused before it is parsed", async (_, answer) => {
    await loginSynced();
    useAppStore.getState().setSyncMeta({ lastSyncAt: 7 });
    const read = { parts: 0 };
    server.on("/api/sync/pull", () => ({ response: answer(read) }));
    expect(await pullChanges()).toEqual({ ok: false, tooLarge: true });
    expect(read.parts).toBeLessThanOrEqual(Math.ceil(MAX_ANSWER_BYTES / (1024 * 1024)) + 2);
    expect(state().entries).toEqual([]);
    expect(state().syncMeta.lastSyncAt).toBe(7);
    // A pull of the bound's length is read.
    server.on("/api/sync/pull", () => ({ json: { ok: true, entries: [entry("x", 1)] } }));
    expect(await pullChanges()).toEqual({ ok: true });
  });

  it("a tag that comes back after its deletion lost is back on the entries that carried it", async () => {
    await loginSynced();
    okPushAll();
    useAppStore.setState({
      entries: [entry("kept", 5, { tags: ["t"] }), entry("edited", 5, { tags: ["t"] })],
      tags: [tag("t", 5)],
    });
    await state().deleteTag("t");
    // Edited meanwhile: its pushed copy lacks the tag, so it is sent again with it.
    await state().updateEntry("edited", { content: "改过" });
    await pushChanges();
    server.on("/api/sync/pull", () => ({ json: { ok: true, tags: [{ ...tag("t", 50), name: "改名" }] } }));
    await pullChanges();
    expect(state().entries.map((e) => [e.id, e.tags])).toEqual([
      ["kept", ["t"]],
      ["edited", ["t"]],
    ]);
    expect(state().entries[0].updatedAt).toBe(5);
    await pushChanges();
    expect((server.seen.at(-1)!.body as { entries: Entry[] }).entries.map((e) => [e.id, e.tags])).toEqual([
      ["edited", ["t"]],
    ]);
  });
});

function okPushAll(): void {
  server.on("/api/sync/push", () => ({ json: { ok: true } }));
}
