import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { pushChanges, resetAppStoreForTests, useAppStore } from "../store/appStore";
import { resetSyncForTests } from "../store/syncBooks";
import { resetSyncClientForTests, syncLogin } from "../views/sync/syncClient";
import { FakeServer } from "../views/sync/testServer";
import { connectSync } from "./syncWiring";

// Neither the settings view nor the sync card is imported here: the push must
// not depend on their code having loaded.
let server: FakeServer;
let pushed: { entries: { content: string }[] }[];

beforeEach(async () => {
  localStorage.clear();
  resetSyncForTests();
  resetSyncClientForTests();
  resetAppStoreForTests();
  useAppStore.setState({ entries: [] });
  pushed = [];
  server = new FakeServer({
    "/api/sync/auth": () => ({ json: { ok: true, token: "tok" } }),
    "/api/sync/push": (body) => {
      pushed.push(body as (typeof pushed)[number]);
      return { json: { ok: true } };
    },
  });
  server.install();
  expect(await syncLogin("key", "http://127.0.0.1:3000")).toEqual({ ok: true });
  expect(await useAppStore.getState().addEntry("周报", [], "plan")).toBe(true);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

it("pushes a change through the client the frame connected", async () => {
  const disconnect = connectSync();
  expect((await pushChanges()).ok).toBe(true);
  disconnect();
  expect(pushed.map((b) => b.entries.map((e) => e.content))).toEqual([["周报"]]);
});

it("refuses a push loudly while no client is connected", async () => {
  const error = vi.spyOn(console, "error").mockImplementation(() => {});
  expect(await pushChanges()).toMatchObject({ ok: false, notConnected: true });
  expect(error).toHaveBeenCalled();
  expect(pushed).toEqual([]);
});
