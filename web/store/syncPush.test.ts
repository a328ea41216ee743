import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSyncMeta } from "./syncBooks";
import { connectSyncClient, pushFor } from "./syncPush";

const loggedIn = { ...defaultSyncMeta(), cardKey: "k", token: "t" };
let disconnect = (): void => {};

afterEach(() => {
  disconnect();
  vi.restoreAllMocks();
});

describe("pushFor", () => {
  it("without a login sends nothing and answers ok: false", async () => {
    let calls = 0;
    disconnect = connectSyncClient(async () => {
      calls++;
      return { ok: true };
    });
    expect(await pushFor(defaultSyncMeta())).toEqual({ ok: false });
    expect(await pushFor({ ...defaultSyncMeta(), cardKey: "k" })).toEqual({ ok: false });
    expect(await pushFor(loggedIn)).toEqual({ ok: true });
    expect(calls).toBe(1);
  });

  it("answers ok: false when the request fails", async () => {
    disconnect = connectSyncClient(async () => {
      throw new Error("offline");
    });
    expect(await pushFor(loggedIn)).toEqual({ ok: false });
  });

  it("refuses loudly while logged in with no client connected, and a disconnected client is gone", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    connectSyncClient(async () => ({ ok: true }))();
    expect(await pushFor(loggedIn)).toEqual({ ok: false, notConnected: true });
    expect(error).toHaveBeenCalledWith(expect.stringContaining("no sync client"));
  });

  it("leaves a newer client connected when an older one disconnects", async () => {
    const older = connectSyncClient(async () => ({ ok: true, by: "older" }));
    disconnect = connectSyncClient(async () => ({ ok: true, by: "newer" }));
    older();
    expect(await pushFor(loggedIn)).toEqual({ ok: true, by: "newer" });
  });
});
