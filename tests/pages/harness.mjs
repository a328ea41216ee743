// Shared helpers of the page tests: a static server for the built front end on
// 127.0.0.1 and Debian's Chromium driven by playwright-core.
import { createServer } from "node:http";
import { readFile, stat, mkdir } from "node:fs/promises";
import { extname, join, normalize, resolve } from "node:path";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

export const DIST = resolve(process.env.SW_DIST ?? "build/dist");
export const ARTIFACTS = resolve(process.env.SW_ARTIFACTS ?? "artifacts");

const MIME = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".json": "application/json",
};

// Serves DIST like the shell's page protocol: unknown paths fall back to index.html.
export async function serve(root = DIST) {
  const server = createServer(async (req, res) => {
    try {
      let path = decodeURIComponent(new URL(req.url, "http://x").pathname);
      if (path.endsWith("/")) path += "index.html";
      let file = normalize(join(root, path));
      if (!file.startsWith(root)) file = join(root, "index.html");
      const ok = await stat(file).then((s) => s.isFile(), () => false);
      if (!ok) file = join(root, "index.html");
      const body = await readFile(file);
      res.writeHead(200, { "content-type": MIME[extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch (e) {
      res.writeHead(500);
      res.end(String(e));
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, port, close: () => new Promise((r) => server.close(r)) };
}

export async function launch() {
  return chromium.launch({
    executablePath: process.env.SW_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--font-render-hinting=none",
    ],
  });
}

// Serves the build and starts Chromium before a test file's tests, hands both to
// `ready`, and stops them after the file's last test.
export function aroundFile(ready) {
  let server;
  let browser;
  before(async () => {
    server = await serve();
    browser = await launch();
    ready(server, browser);
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
}

// A page at 1920x1080 (or the given size) with a fresh profile.
export async function newPage(browser, { width = 1920, height = 1080, ...opts } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true, ...opts });
  const page = await context.newPage();
  page.on("pageerror", (e) => console.error("page error:", e.message));
  return { context, page };
}

// A fake page interface object (window.__SW__, the shape the shell injects) for
// pages that need the shell. `answers` maps a command name to the value it
// resolves with; `rejects` maps a command name to a rejection text. Calls are
// recorded in window.__swCalls; window.__swEmit(event, payload) plays a shell
// event; process.exit(code) sets window.__swExitCode.
export function fakeShellScript(answers = {}, rejects = {}) {
  return `(() => {
    const answers = ${JSON.stringify(answers)};
    const rejects = ${JSON.stringify(rejects)};
    window.__swCalls = [];
    const handlers = new Map();
    let nextId = 1;
    const invoke = (cmd, args = {}) => {
      window.__swCalls.push({ cmd, args });
      if (cmd in rejects) return Promise.reject(rejects[cmd]);
      return Promise.resolve(cmd in answers ? answers[cmd] : null);
    };
    window.__SW__ = {
      core: { invoke },
      event: {
        listen: async (event, handler) => {
          const id = nextId++;
          await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: id });
          handlers.set(id, { event, handler });
          return () => { handlers.delete(id); invoke("plugin:event|unlisten", { event, eventId: id }); };
        },
        emit: (event, payload) => invoke("plugin:event|emit", { event, payload }),
      },
      process: { exit: (code) => { window.__swExitCode = code; invoke("plugin:process|exit", { code }); return Promise.resolve(); } },
    };
    window.__swEmit = (event, payload = null) => {
      for (const { event: e, handler } of handlers.values()) if (e === event) handler({ event, payload });
    };
  })();`;
}

export async function screenshot(page, name) {
  await mkdir(ARTIFACTS, { recursive: true });
  const file = join(ARTIFACTS, name.endsWith(".png") ? name : `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

// Opens `url`, replaces the page's local storage with `items` (key -> text, or
// a value that is stored as JSON) and reloads, so the page starts on that data.
export async function seedStorage(page, url, items) {
  await page.goto(url);
  await page.evaluate((items) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
  }, items);
  await page.reload();
}
