// The program the start command builds takes its updater's manifest address
// and key from the build alone, and no variable lets WebDriver or an inspector
// in. An update signed with another key, offered through SW_UPDATE_ENDPOINT and
// SW_UPDATER_PUBKEY, is not even fetched: the shipped program asks its built-in
// address, which here a loopback proxy refuses, so nothing leaves the machine.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { createServer as createTcpServer, connect } from "node:net";
import { spawn } from "node:child_process";
import { openSync, closeSync, statSync } from "node:fs";
import { join } from "node:path";
import {
  ARTIFACTS,
  RELEASE_BIN,
  skipFirstRun,
  freePort,
  geometry,
  homeEnv,
  newHome,
  startProgram,
  waitFor,
  windowsOf,
  within,
  x,
} from "./lib.mjs";
import { minisignKey } from "./minisign.mjs";

const PLATFORM = process.arch === "arm64" ? "linux-aarch64" : "linux-x86_64";
const key = minisignKey();
const artifact = Buffer.from("#!/bin/sh\necho replaced\n");
const seen = { content: [], update: [], proxy: [] };
let content, update, proxy;

const listen = (server) => new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server.address().port)));

before(async () => {
  // The content service says that this version must be updated.
  content = createServer((req, res) => {
    seen.content.push(req.url);
    const act = new URL(req.url, "http://x").searchParams.get("act");
    res.writeHead(200, { "content-type": "text/plain; charset=utf-8" });
    res.end(act === "get_version" ? "2.9.3|force" : act === "get_notice" ? "公告" : "");
  });
  update = createServer((req, res) => {
    seen.update.push(req.url);
    if (req.url === "/latest.json") {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(
        JSON.stringify({
          version: "2.9.3",
          notes: "not ours",
          platforms: {
            [PLATFORM]: {
              url: `http://127.0.0.1:${update.address().port}/a`,
              signature: Buffer.from(key.signFile(artifact)).toString("base64"),
            },
          },
        }),
      );
    } else {
      res.writeHead(200, { "content-type": "application/octet-stream" });
      res.end(artifact);
    }
  });
  // Notes where a request through it would go, and lets none through.
  proxy = createTcpServer((socket) => {
    socket.once("data", (head) => {
      seen.proxy.push(head.toString("latin1").split("\r\n")[0]);
      socket.end("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    socket.on("error", () => {});
  });
  await Promise.all([listen(content), listen(update), listen(proxy)]);
  for (const s of [content, update, proxy]) setTimeout(() => s.close(), 120000).unref();
});

after(() => {
  for (const s of [content, update, proxy]) s?.close();
});

const refused = (port) =>
  new Promise((ok) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      ok(false);
    });
    socket.once("error", () => ok(true));
  });

test("the shipped program ignores SW_UPDATE_ENDPOINT, SW_UPDATER_PUBKEY and SW_AUTOMATION", async () => {
  const home = newHome();
  const contentUrl = `http://127.0.0.1:${content.address().port}/api/content.php`;

  // The program as the tests drive it agrees to the consent once and shows where
  // the forced update screen puts its button.
  const driven = await startProgram({ home, env: { SW_CONTENT_BASE_URL: contentUrl }, name: "release-setup" });
  let button;
  try {
    await skipFirstRun(driven);
    button = await waitFor(
      "the forced update screen",
      async () => {
        await driven.use("main");
        return driven.run(`const b = [...document.querySelectorAll("button")].find((e) => e.textContent.trim() === "立即更新");
        if (!b) return null;
        const r = b.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`);
      },
      { timeout: 20000 },
    );
  } finally {
    await driven.close();
  }

  const before = statSync(RELEASE_BIN);
  const inspector = await freePort();
  const log = openSync(join(ARTIFACTS, "release.log"), "a");
  const proxyUrl = `http://127.0.0.1:${proxy.address().port}`;
  const proc = spawn(RELEASE_BIN, [], {
    env: {
      ...process.env,
      ...homeEnv(home),
      SW_CONTENT_BASE_URL: contentUrl,
      SW_UPDATE_ENDPOINT: `http://127.0.0.1:${update.address().port}/latest.json`,
      SW_UPDATER_PUBKEY: key.pubkey,
      SW_AUTOMATION: "1",
      SW_TEST_REFUSE_EXIT: "refused",
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`,
      https_proxy: proxyUrl,
      HTTPS_PROXY: proxyUrl,
    },
    stdio: ["ignore", log, log],
  });
  closeSync(log);
  const exited = new Promise((ok) => proc.once("exit", (code, signal) => ok({ code, signal })));
  try {
    const main = await waitFor(
      "the main window",
      () => {
        const w = windowsOf(proc.pid).find((w) => w.name === "Scribwell");
        return w && geometry(w.id).mapped ? w : null;
      },
      { timeout: 20000 },
    );
    const asked = seen.content.length;
    await waitFor(
      "the start-up status query",
      () => seen.content.slice(asked).some((u) => u.includes("act=get_version")),
      { timeout: 15000 },
    );
    assert.equal(await refused(inspector), true, "no inspector port opens");

    // "立即更新", pressed as a user would, until the updater has asked somewhere.
    const g = geometry(main.id);
    await waitFor(
      "the updater's request",
      async () => {
        x("xdotool", "mousemove", String(Math.round(g.x + button.x)), String(Math.round(g.y + button.y)), "click", "1");
        // A click that came before the button could take it is given again.
        return waitFor("the updater's request after a click", () => seen.proxy.length > 0, 1500).catch(() => false);
      },
      30000,
    );
    assert.match(seen.proxy[0], /^CONNECT scribwell\.vantelo\.com:443 /);
    assert.deepEqual(seen.update, [], "the manifest address from the environment was never asked");
    const now = statSync(RELEASE_BIN);
    assert.deepEqual([now.size, now.mtimeMs], [before.size, before.mtimeMs]);
    assert.deepEqual([proc.exitCode, proc.signalCode], [null, null], "the program still runs");
  } finally {
    proc.kill("SIGTERM");
    if ((await within(exited, 3000, "late")) === "late") proc.kill("SIGKILL");
  }
});
