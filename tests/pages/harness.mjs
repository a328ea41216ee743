// @ts-check
// Shared helpers of the page tests: a static server for the built front end on
// 127.0.0.1 and Debian's Chromium driven by playwright-core.
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { readFile, stat, mkdir } from "node:fs/promises";
import { extname, join, normalize, resolve } from "node:path";
import assert from "node:assert/strict";
import { after, before } from "node:test";
import { chromium } from "playwright-core";
import STARTUP_STATUS from "../support/startup-status.json" with { type: "json" };
import { answerFault, callFault, matchesType, readDescription, refusalFault } from "../../tools/shell-commands.mjs";

/** @typedef {import("playwright-core").Browser} Browser */
/** @typedef {import("playwright-core").Page} Page */
/** @typedef {import("../../web/store/shellCommands").ShellCommands} ShellCommands */
/**
 * What the fake shell answers: an application command with a value of the
 * answer its description gives, so that an answer of another shape fails the
 * type check; a plugin command with anything.
 * @typedef {{ [K in keyof ShellCommands]?: ShellCommands[K]["answer"] } & { [K in `plugin:${string}`]?: unknown }} FakeShellAnswers
 */
/**
 * Rejection texts by command name.
 * @typedef {{ [K in keyof ShellCommands | `plugin:${string}`]?: string }} FakeShellRejects
 */

export const DIST = resolve(process.env.SW_DIST ?? "build/dist");
export const ARTIFACTS = resolve(process.env.SW_ARTIFACTS ?? "artifacts");

/** @type {Record<string, string>} */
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
      let path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
      if (path.endsWith("/")) path += "index.html";
      let file = normalize(join(root, path));
      if (!file.startsWith(root)) file = join(root, "index.html");
      const ok = await stat(file).then(
        (s) => s.isFile(),
        () => false,
      );
      if (!ok) file = join(root, "index.html");
      const body = await readFile(file);
      res.writeHead(200, { "content-type": MIME[extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch (e) {
      res.writeHead(500);
      res.end(String(e));
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", () => r(null)));
  const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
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
// `ready`, and stops them after the file's last test; the file then fails when a
// page used the fake shell otherwise than the description of the commands says.
/** @param {(server: Awaited<ReturnType<typeof serve>>, browser: Browser) => void} ready */
export function aroundFile(ready) {
  /** @type {Awaited<ReturnType<typeof serve>> | undefined} */
  let server;
  /** @type {Browser | undefined} */
  let browser;
  before(async () => {
    server = await serve();
    browser = await launch();
    ready(server, browser);
  });
  after(async () => {
    await browser?.close();
    await server?.close();
    if (contractFaults.length > 0)
      throw new Error(`the fake shell was used off its contract:\n${contractFaults.join("\n")}`);
  });
}

// What pages did with the fake shell that the description of the commands does not allow.
/** @type {string[]} */
const contractFaults = [];
const CONTRACT_FAULT = "fake shell off contract: ";

// A page at 1920x1080 (or the given size) with a fresh profile.
/** @param {Browser} browser @param {import("playwright-core").BrowserContextOptions & { width?: number, height?: number }} [options] */
export async function newPage(browser, { width = 1920, height = 1080, ...opts } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true, ...opts });
  // A wait's limit only catches a hang: Playwright's 30 s is too little on a busy machine.
  context.setDefaultTimeout(120_000);
  const page = await context.newPage();
  page.on("pageerror", (e) => console.error("page error:", e.message));
  context.on("console", (m) => {
    if (m.text().startsWith(CONTRACT_FAULT)) contractFaults.push(m.text());
  });
  return { context, page };
}

// The shell's own page scripts, which every page it serves gets at document start.
const PAGE_SCRIPTS = ["interface.js", "updater.js"].map((f) =>
  readFileSync(new URL(`../../src/framework/page/${f}`, import.meta.url), "utf8"),
);

const COMMANDS = readDescription();
const isPlugin = (/** @type {string} */ cmd) => cmd.startsWith("plugin:");

// A start-up status as the shell answers it when the running version is the
// latest, with the given fields changed.
export const startupStatus = (changes = {}) => ({ ...STARTUP_STATUS, ...changes });

// The real page interface object (window.__SW__ with its updater) over a fake of
// the shell's message handler, for pages that need the shell. `answers` maps a
// command name to the value it resolves with; `rejects` maps a command name to a
// rejection text (with its described code, where the command has codes); window.__swShell.handlers may map a command name to a function
// (args, shell) that answers it. Invocations are recorded in window.__swCalls and
// exits in __swShell.exits (the last code also in window.__swExitCode);
// window.__swEmit(event, payload) plays a shell event. The application
// commands' calls and the answers given for them are checked against the
// description of the commands: a given answer off it throws here, a call or a
// handler's answer off it is rejected in the page and fails the test file.
/** @param {FakeShellAnswers} [answers] @param {FakeShellRejects} [rejects] */
export function fakeShellScript(answers = {}, rejects = {}) {
  for (const [cmd, value] of Object.entries(answers)) {
    const fault = isPlugin(cmd) ? null : answerFault(COMMANDS, cmd, value, matchesType);
    if (fault) throw new Error(CONTRACT_FAULT + fault);
  }
  for (const [cmd, text] of Object.entries(rejects)) {
    if (!isPlugin(cmd) && !(cmd in COMMANDS.commands)) throw new Error(`${CONTRACT_FAULT}no command ${cmd}`);
    const fault = refusalFault(COMMANDS, cmd, text);
    if (fault) throw new Error(CONTRACT_FAULT + fault);
  }
  const fake = `(() => {
    const shell = { answers: ${JSON.stringify(answers)}, rejects: ${JSON.stringify(rejects)}, handlers: {}, calls: [], exits: [] };
    shell.emit = (event, payload = null) => window.__SW__.__dispatch(event, payload);
    window.__swShell = shell;
    window.__swCalls = shell.calls;
    window.__swEmit = shell.emit;
    const commands = ${JSON.stringify(COMMANDS)};
    const matchesType = ${matchesType.toString()};
    const callFault = ${callFault.toString()};
    const answerFault = ${answerFault.toString()};
    const offContract = (fault) => {
      console.error(${JSON.stringify(CONTRACT_FAULT)} + fault);
      throw new Error(${JSON.stringify(CONTRACT_FAULT)} + fault);
    };
    const answer = async (cmd, args) => {
      const application = !cmd.startsWith("plugin:");
      const fault = application ? callFault(commands, cmd, args, matchesType) : null;
      if (fault) offContract(fault);
      if (cmd in shell.rejects) throw new Error(shell.rejects[cmd]);
      if (cmd in shell.handlers) {
        const value = await shell.handlers[cmd](args, shell);
        const wrong = application ? answerFault(commands, cmd, value, matchesType) : null;
        if (wrong) offContract(wrong);
        return value;
      }
      if (cmd === "plugin:event|listen") return args.handler;
      // The shell sends an event to every page, the sender's too, after it answers.
      if (cmd === "plugin:event|emit") setTimeout(() => shell.emit(args.event, args.payload));
      return cmd in shell.answers ? shell.answers[cmd] : null;
    };
    const postMessage = async (text) => {
      const message = JSON.parse(text);
      if (message.kind === "exit") {
        shell.exits.push(message.code);
        window.__swExitCode = message.code;
        return "null";
      }
      if (message.kind !== "invoke") return "null";
      const call = { cmd: message.cmd, args: message.args ?? { bytes: message.bytes } };
      shell.calls.push(call);
      return JSON.stringify((await answer(call.cmd, call.args)) ?? null);
    };
    window.webkit = { messageHandlers: { ipc: { postMessage } } };
  })();`;
  return [fake, ...PAGE_SCRIPTS].join("\n");
}

// Gives predicate's first truthy value, asked again every 50 ms; fails after limit
// ms, saying what it waited for and what it saw last. For conditions that live
// outside one page (storage of two pages, a fake server), which the page's own
// waitForFunction cannot see.
/** @template T @param {string} what @param {() => T | Promise<T>} predicate @returns {Promise<T>} */
export async function waitFor(what, predicate, limit = 10_000) {
  const end = Date.now() + limit;
  let last;
  for (;;) {
    last = await predicate();
    if (last) return last;
    if (Date.now() > end)
      assert.fail(`timed out after ${limit} ms waiting for ${what} (last: ${JSON.stringify(last)})`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Waits until every animation and transition of the page that has an end has
// ended (or was replaced, and its replacement has ended). No frame is awaited:
// a test's paused clock holds animation frames too, and a screenshot draws one.
/** @param {Page} page */
export async function settle(page) {
  await page.evaluate(async () => {
    const ending = () =>
      document
        .getAnimations()
        .filter((a) => a.playState === "running" && a.effect?.getComputedTiming().endTime !== Infinity);
    for (let running = ending(); running.length > 0; running = ending()) {
      await Promise.all(running.map((a) => a.finished.catch(() => {})));
    }
  });
}

// A change made after this returns is stamped later than anything `earlier`'s
// clock had stamped: waits until `later`'s clock has moved past it.
/** @param {Page} earlier @param {Page} later */
export async function clockPast(earlier, later) {
  const stamp = await earlier.evaluate(() => Date.now());
  await waitFor("a later clock tick", async () => (await later.evaluate(() => Date.now())) > stamp, 5000);
}

// Saves a picture of the page once its animations have ended.
/** @param {Page} page @param {string} name */
export async function screenshot(page, name) {
  await settle(page);
  await mkdir(ARTIFACTS, { recursive: true });
  const file = join(ARTIFACTS, name.endsWith(".png") ? name : `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

// Opens `url`, replaces the page's local storage with `items` (key -> text, or
// a value that is stored as JSON) and reloads, so the page starts on that data.
/** @param {Page} page @param {string} url @param {Record<string, unknown>} items */
export async function seedStorage(page, url, items) {
  await page.goto(url);
  await page.evaluate((items) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
  }, items);
  await page.reload();
}

// Answers the page's confirmation dialog with 确定 (ok) or 取消, and gives its question.
/** @param {Page} page @param {boolean} ok */
export async function answerConfirm(page, ok) {
  const dialog = page.getByRole("alertdialog", { name: "Scribwell" });
  await dialog.waitFor();
  const question = await dialog.locator(".confirm-message").textContent();
  await dialog.getByRole("button", { name: ok ? "确定" : "取消", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  return question;
}
