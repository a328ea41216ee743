// The updater's page interface in the real program: check() against a loopback
// update server, an unreadable manifest, and a download whose signature fails
// (its progress events reach the page; the executable stays as it was).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFileSync, statSync } from "node:fs";
import { BIN, VERSION, startProgram } from "./lib.mjs";
import { minisignKey } from "./minisign.mjs";

const PLATFORM = process.arch === "arm64" ? "linux-aarch64" : "linux-x86_64";

describe("the updater from the main window", () => {
  const key = minisignKey();
  const artifact = Buffer.alloc(300000, "#");
  let mode = "good";
  let server;
  let base;
  let app;
  const binBefore = { size: statSync(BIN).size, mtime: statSync(BIN).mtimeMs };

  before(async () => {
    server = createServer((req, res) => {
      if (req.url === "/latest.json") {
        if (mode === "html") {
          res.writeHead(200, { "content-type": "text/html" });
          res.end("<!DOCTYPE html><html><body>maintenance</body></html>");
          return;
        }
        const other = Buffer.from(artifact);
        other[10] ^= 1;
        res.writeHead(200, { "content-type": "application/json" });
        res.end(
          JSON.stringify({
            version: "2.9.3",
            notes: "修复若干问题",
            pub_date: "2026-12-01T08:00:00Z",
            platforms: {
              [PLATFORM]: {
                url: `${base}/scribwell-2.9.3`,
                signature: Buffer.from(key.signFile(other)).toString("base64"),
              },
            },
          }),
        );
      } else if (req.url === "/scribwell-2.9.3") {
        res.writeHead(200, { "content-type": "application/octet-stream", "content-length": artifact.length });
        res.end(artifact);
      } else {
        res.writeHead(404);
        res.end();
      }
    });
    await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
    setTimeout(() => server.close(), 120000).unref();
    base = `http://127.0.0.1:${server.address().port}`;
    app = await startProgram({
      name: "updater",
      env: { SW_UPDATE_ENDPOINT: `${base}/latest.json`, SW_UPDATER_PUBKEY: key.pubkey },
    });
    await app.waitForShell("main");
  });
  after(async () => {
    await app?.close();
    server?.close();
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

  test("a manifest that is not JSON gives the valid-release-JSON text", async () => {
    mode = "html";
    const error = await app.rejection(`return await window.__SW__.updater.check();`);
    assert.match(error, /valid release JSON/);
  });
});
