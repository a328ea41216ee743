// The updater's page interface in the real program: check() against a loopback
// update server, an unreadable manifest, and a download whose signature fails
// (its progress events reach the page; the executable stays as it was).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, statSync } from "node:fs";
import { BIN, VERSION, startProgram } from "./lib.mjs";
import { updateServer } from "./updates.mjs";

describe("the updater from the main window", () => {
  const artifact = Buffer.alloc(300000, "#");
  let updates;
  let app;
  const binBefore = { size: statSync(BIN).size, mtime: statSync(BIN).mtimeMs };

  before(async () => {
    updates = await updateServer();
    const other = Buffer.from(artifact);
    other[10] ^= 1;
    updates.offer(artifact, { signed: other });
    app = await startProgram({ name: "updater", env: updates.env });
    await app.waitForShell("main");
  });
  after(async () => {
    await app?.close();
    updates?.close();
  });

  test("check() gives the update; a download with a bad signature is refused after its progress events", async () => {
    const outcome = await app.run(`
      const u = await window.__SW__.updater.check();
      const meta = { version: u.version, body: u.body, currentVersion: u.currentVersion, date: u.date, raw: u.rawJson.version };
      const events = [];
      try {
        await u.downloadAndInstall((e) => events.push(e));
        return { meta, events, installed: true };
      } catch (e) {
        return { meta, events, error: e };
      }
    `);
    assert.deepEqual(outcome.meta, {
      version: "2.9.3",
      body: "修复若干问题",
      currentVersion: VERSION,
      date: "2026-12-01T08:00:00Z",
      raw: "2.9.3",
    });
    assert.equal(typeof outcome.error, "string");
    assert.match(outcome.error, /signature/);
    assert.deepEqual(outcome.events[0], { event: "Started", data: { contentLength: artifact.length } });
    assert.deepEqual(outcome.events.at(-1), { event: "Finished" });
    const total = outcome.events.filter((e) => e.event === "Progress").reduce((n, e) => n + e.data.chunkLength, 0);
    assert.equal(total, artifact.length);
    assert.deepEqual({ size: statSync(BIN).size, mtime: statSync(BIN).mtimeMs }, binBefore);
    assert.ok(
      readFileSync(BIN)
        .subarray(0, 4)
        .equals(Buffer.from([0x7f, 0x45, 0x4c, 0x46])),
    );
  });

  test("a manifest that is not JSON is refused as no release", async () => {
    updates.servePage("<!DOCTYPE html><html><body>maintenance</body></html>");
    const error = await app.rejection(`return await window.__SW__.updater.check();`);
    assert.match(
      error,
      /^no_release: 更新服务器没有给出有效的版本信息（The update server did not give a valid release JSON/,
    );
  });
});
