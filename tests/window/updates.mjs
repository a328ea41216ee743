// What the updater's window tests share: a private copy of the program for an
// update to replace, a loopback update server, and the settings view's card.
import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, readdirSync, readlinkSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { minisignKey } from "./minisign.mjs";

const PLATFORM = process.arch === "arm64" ? "linux-aarch64" : "linux-x86_64";

// Copies the program into a private folder and makes the copy the one that
// lib.mjs starts; call it before importing lib.mjs.
export function privateCopyOfProgram(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  const copy = join(folder, "scribwell");
  copyFileSync(resolve(process.env.SW_BIN ?? "build/scribwell-test"), copy);
  process.env.SW_BIN = copy;
  return { folder, copy };
}

// The processes, other than the one given, whose executable is path.
export function runsOf(path, pid) {
  return readdirSync("/proc")
    .filter((p) => /^\d+$/.test(p) && Number(p) !== pid)
    .filter((p) => {
      try {
        return readlinkSync(`/proc/${p}/exe`) === path;
      } catch {
        return false;
      }
    })
    .map(Number);
}

// Starts the download and installation without waiting: on success the page
// never hears back, since it goes with the process.
export const startInstalling = (app) =>
  app.run(
    `const u = await window.__SW__.updater.check(); void u.downloadAndInstall().catch(() => {}); return u.version;`,
  );

// The manifest at /latest.json offers version 2.9.3 with its artifact at
// /artifact, signed by a key made for the run.
export async function updateServer({ lifetimeMs = 120000 } = {}) {
  const key = minisignKey();
  let offered = { bytes: Buffer.alloc(0), signed: Buffer.alloc(0), held: null, page: null };
  const server = createServer(async (req, res) => {
    const now = offered;
    if (req.url === "/latest.json" && now.page !== null) {
      res.writeHead(200, { "content-type": "text/html" });
      res.end(now.page);
    } else if (req.url === "/latest.json") {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(
        JSON.stringify({
          version: "2.9.3",
          notes: "修复若干问题",
          pub_date: "2026-12-01T08:00:00Z",
          platforms: {
            [PLATFORM]: {
              url: `http://127.0.0.1:${server.address().port}/artifact`,
              signature: Buffer.from(key.signFile(now.signed)).toString("base64"),
            },
          },
        }),
      );
    } else if (req.url === "/artifact") {
      res.writeHead(200, { "content-type": "application/octet-stream", "content-length": now.bytes.length });
      if (now.held) {
        res.write(now.bytes.subarray(0, now.bytes.length / 2));
        await now.held;
      }
      res.end(now.held ? now.bytes.subarray(now.bytes.length / 2) : now.bytes);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  setTimeout(() => server.close(), lifetimeMs).unref();
  return {
    // What the program under test is started with to use this server.
    env: { SW_UPDATE_ENDPOINT: `http://127.0.0.1:${server.address().port}/latest.json`, SW_UPDATER_PUBKEY: key.pubkey },
    // Offers bytes, with a signature over signed. With hold, the second half of
    // the download waits until the function given back is called.
    offer(bytes, { signed = bytes, hold = false } = {}) {
      let letGo = () => {};
      const held = hold ? new Promise((ok) => (letGo = ok)) : null;
      offered = { bytes, signed, held, page: null };
      return letGo;
    },
    // Answers the manifest's address with this page instead of a manifest.
    servePage(page) {
      offered = { ...offered, page };
    },
    close: () => server.close(),
  };
}

const CARD = '[data-testid="app-update-card"]';

// The settings view with its update card, from the main layout.
export async function openUpdateCard(app) {
  await app.run(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "设置").click();`);
  return app.run(`return !!document.querySelector('${CARD}');`);
}

export const cardLine = (app) => app.run(`return document.querySelector('${CARD} [role="status"]').textContent;`);
export const pressCheck = (app) => app.run(`document.querySelector('${CARD} button').click();`);

// The installed program that a handover's watcher started again after the
// process `app` drove tells the user: the page hears which version did not
// start, and the update card says it. Gives the new process.
export async function toldAtTheNextStart(app, installed) {
  const { waitFor } = await import("./lib.mjs");
  const again = await waitFor("the installed program started again", () => runsOf(installed, app.pid)[0], {
    timeout: 60000,
  });
  // It inherited the inspector address, so the same driver reaches it.
  await app.reconnect();
  await app.waitForShell("main");
  const notice = "新版本 2.9.3 未能启动，已继续使用当前版本。";
  assert.equal(await app.run(`return window.__SW__.updater.lastUpdateFailure;`), notice);
  await waitFor("the main layout", () => app.run(`return !!document.querySelector(".app-shell");`), {
    timeout: 20000,
  });
  await waitFor("the update card", () => openUpdateCard(app));
  assert.equal(await cardLine(app), notice);
  return again;
}
