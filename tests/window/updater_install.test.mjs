// A whole update in the real program: a copy of the executable in a private
// folder takes a signed new executable in its place and restarts into it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { copyFileSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { minisignKey } from "./minisign.mjs";

// The program under test is a copy, so that the update replaces the copy.
const folder = mkdtempSync(join(tmpdir(), "sw-update-"));
const copy = join(folder, "scribwell");
copyFileSync(resolve(process.env.SW_BIN ?? "build/scribwell-test"), copy);
process.env.SW_BIN = copy;
const { startProgram, waitFor } = await import("./lib.mjs");

const PLATFORM = process.arch === "arm64" ? "linux-aarch64" : "linux-x86_64";
const marker = join(folder, "restarted.txt");
// The "new version": a script that notes that it ran, with which arguments.
const artifact = Buffer.from(`#!/bin/sh\necho "new version ran $#" > "$SW_TEST_MARKER"\n`);
const key = minisignKey();
let server;
let app;

before(async () => {
  server = createServer((req, res) => {
    if (req.url === "/latest.json") {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(
        JSON.stringify({
          version: "2.9.3",
          notes: "新版本",
          pub_date: "2026-12-01T08:00:00Z",
          platforms: {
            [PLATFORM]: {
              url: `http://127.0.0.1:${server.address().port}/scribwell-2.9.3`,
              signature: Buffer.from(key.signFile(artifact)).toString("base64"),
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
  app = await startProgram({
    name: "updater-install",
    env: {
      SW_UPDATE_ENDPOINT: `http://127.0.0.1:${server.address().port}/latest.json`,
      SW_UPDATER_PUBKEY: key.pubkey,
      SW_TEST_MARKER: marker,
    },
  });
  await app.waitForShell("main");
});
after(async () => {
  await app?.close();
  server?.close();
  rmSync(folder, { recursive: true, force: true });
});

test("downloadAndInstall puts the verified executable in place and restarts into it", async () => {
  const outcome = await app.run(`
    const u = await window.__SW__.updater.check();
    await u.downloadAndInstall();
    return "installed";
  `);
  assert.equal(outcome, "installed");
  assert.ok(readFileSync(copy).equals(artifact));
  assert.equal(statSync(copy).mode & 0o777, 0o755);
  const ran = await waitFor("the new executable to run", () => existsSync(marker) && readFileSync(marker, "utf8"));
  assert.equal(ran, "new version ran 0\n");
  assert.deepEqual(readdirSync(folder).sort(), ["restarted.txt", "scribwell"]);
});
