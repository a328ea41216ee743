// The content card's development path: the page served by the Vite development
// server, outside the shell, asks a loopback fake of the content service on
// port 3000 directly. Built pages keep the policy that blocks it.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { resolve } from "node:path";
import { DIST, launch, newPage } from "./harness.mjs";

const ROOT = resolve(import.meta.dirname, "../..");
const PAYLOAD = { templates: [], changelog: "## 开发版\n- 新的导出模板" };

let fake;
const requests = [];
let devServer;
let browser;

// Port 3000 is the development service's own; when something else holds it, the
// development server is told the fake's port instead, so parallel runs never meet.
async function startFake() {
  const server = createServer((req, res) => {
    requests.push(new URL(req.url, "http://x"));
    res.writeHead(200, { "content-type": "text/plain; charset=utf-8", "access-control-allow-origin": "*" });
    res.end(JSON.stringify(PAYLOAD));
  });
  const listen = (port) =>
    new Promise((ok, fail) => {
      server.once("error", fail);
      server.listen(port, "127.0.0.1", () => ok(server.address().port));
    });
  let port = await listen(3000).catch((e) => (e.code === "EADDRINUSE" ? null : Promise.reject(e)));
  if (port === null) {
    port = await listen(0);
    console.log(`port 3000 is taken: the development server is pointed at the fake on ${port}`);
    process.env.SW_DEV_CONTENT_PORT = String(port);
  }
  return { port, close: () => new Promise((r) => server.close(r)) };
}

before(async () => {
  fake = await startFake();
  const { createServer: createViteServer } = await import("vite");
  devServer = await createViteServer({
    configFile: resolve(ROOT, "vite.config.ts"),
    server: { host: "127.0.0.1", port: 0, strictPort: false, hmr: false },
    logLevel: "warn",
  });
  await devServer.listen();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await devServer?.close();
  await fake?.close();
});

const policyOf = (html) => /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(html)?.[1];

describe("content card on the development server", () => {
  test("reaches the development content service and stores what it sends", async () => {
    const origin = `http://127.0.0.1:${fake.port}`;
    const url = devServer.resolvedUrls.local[0];
    const { context, page } = await newPage(browser);
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    page.on("console", (m) => {
      if (/Refused to/.test(m.text())) errors.push(m.text());
    });
    try {
      await page.goto(url);
      // The development server admits that one origin beside the built policy, and nothing else.
      const built = policyOf(await readFile(resolve(DIST, "index.html"), "utf8"));
      const served = await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute("content");
      assert.ok(built && !built.includes("127.0.0.1"), "the built policy admits no development service");
      assert.equal(served, built.replace(/(connect-src [^;]*)/, `$1 ${origin}`));

      await page.locator(".nav-item", { hasText: "设置" }).click({ timeout: 60_000 });
      const card = page.getByTestId("content-update-card");
      await card.getByRole("button", { name: "检查内容更新" }).click();
      await card.getByText("内容已更新").waitFor();
      assert.equal(requests.length, 1);
      const [asked] = requests;
      assert.equal(asked.pathname, "/api/content.php");
      assert.deepEqual([asked.searchParams.get("act"), asked.searchParams.get("app")], ["get_content", "a"]);
      assert.match(asked.searchParams.get("t"), /^\d{13}$/);
      const stored = await page.evaluate(() => [
        localStorage.getItem("sw-templates"),
        localStorage.getItem("sw-changelog"),
      ]);
      assert.deepEqual(stored, ["[]", PAYLOAD.changelog]);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
});
