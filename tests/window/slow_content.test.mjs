// A content service that trickles one blank every 3 s, never 5 s silent and
// never done: the start-up still ends and the program reaches its main layout.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { VERSION, openMainLayout, startProgram, waitFor } from "./lib.mjs";

function startTrickle() {
  const acts = [];
  const server = createServer((req, res) => {
    acts.push(new URL(req.url, "http://x").searchParams.get("act"));
    res.writeHead(200, { "content-type": "text/plain; charset=utf-8" });
    const blank = setInterval(() => res.write(" "), 3000);
    res.on("close", () => clearInterval(blank));
  });
  const stop = setTimeout(() => server.close(), 180000);
  stop.unref();
  return new Promise((ok) =>
    server.listen(0, "127.0.0.1", () =>
      ok({
        base: `http://127.0.0.1:${server.address().port}/api/content.php`,
        acts,
        close: () => {
          server.closeAllConnections();
          server.close();
        },
      }),
    ),
  );
}

test("a trickling content service holds the start-up only until its requests' time runs out", async () => {
  const content = await startTrickle();
  const app = await startProgram({ name: "slow-content", env: { SW_CONTENT_BASE_URL: content.base } });
  try {
    // Longer than the usual wait: the shell's requests run out after 10 s.
    await openMainLayout(app, { timeout: 60000 });
    assert.ok(content.acts.includes("get_version") && content.acts.includes("get_notice"), content.acts.join());
    // The shell's own limit ends both requests.
    const log = await waitFor("both requests ended in the log", () => {
      const text = readFileSync(join(app.home, ".local/state/Scribwell/debug.log"), "utf8");
      return text.includes("fetch_notice: default") && text.includes("init_check: version=None") && text;
    });
    assert.match(log, /check_update: error Read error: timed out: the body was not complete after 10 s/);
    assert.equal(await app.run(`return await window.__SW__.core.invoke("get_app_version");`), VERSION);
  } finally {
    await app.close();
    content.close();
  }
});
