// Helpers of the real-window tests: the program under WebKitWebDriver, X tools,
// private home folders. run.sh provides DISPLAY (Xvfb with openbox) and SW_BIN.
import { spawn, execFileSync } from "node:child_process";
import {
  existsSync,
  mkdtempSync,
  mkdirSync,
  openSync,
  closeSync,
  readFileSync,
  readdirSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

// The program as the tests drive it (scribwell-test), and the shipped one.
export const BIN = resolve(process.env.SW_BIN ?? "build/scribwell-test");
export const RELEASE_BIN = resolve(process.env.SW_RELEASE_BIN ?? "build/scribwell");
export const ARTIFACTS = resolve(process.env.SW_ARTIFACTS ?? "artifacts");
export const DRIVER = process.env.SW_WEBDRIVER ?? "/usr/bin/WebKitWebDriver";
// The program's version, from its one source.
export const VERSION = JSON.parse(readFileSync(new URL("../../package.json", import.meta.url), "utf8")).version;
mkdirSync(ARTIFACTS, { recursive: true });

export { sleep };

// The promise's value, or fallback when it takes longer than ms.
export function within(promise, ms, fallback = null) {
  let timer;
  const late = new Promise((ok) => (timer = setTimeout(() => ok(fallback), ms)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Gives fn's first truthy value, asked again every interval ms; fails after the
// limit (ms, or { timeout, interval }), saying what it waited for and what it saw last.
export async function waitFor(what, fn, limit = {}) {
  const { timeout = 10000, interval = 100 } = typeof limit === "number" ? { timeout: limit } : limit;
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end)
      throw new Error(
        `timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`,
      );
    await sleep(interval);
  }
}

// Waits until the current page's animations that end have ended and a few frames
// are drawn after them, so that a picture of the screen shows them done.
export async function painted(app) {
  await app.run(`await Promise.all(document.getAnimations()
      .filter((a) => a.playState !== "paused" && a.effect?.getComputedTiming().endTime !== Infinity)
      .map((a) => a.finished.catch(() => {})));
    await new Promise((ok) => { let n = 0; const f = () => (++n >= 3 ? ok() : requestAnimationFrame(f)); requestAnimationFrame(f); });`);
}

export function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once("error", fail);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

// A private home with the XDG folders the program uses.
export function newHome() {
  const home = mkdtempSync(join(tmpdir(), "sw-window-"));
  for (const d of [".local/share", ".local/state", ".cache", ".config", "Downloads"])
    mkdirSync(join(home, d), { recursive: true });
  writeFileSync(join(home, ".config/user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  return home;
}

export function homeEnv(home) {
  return {
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_STATE_HOME: join(home, ".local/state"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_RUNTIME_DIR: home,
  };
}

export function x(cmd, ...args) {
  return execFileSync(cmd, args, { encoding: "utf8", env: process.env, timeout: 10000 }).trim();
}

// Moves the pointer and returns once X has it there. xdotool's --sync alone
// waits for a move, so forever when the pointer is there already.
export function pointerTo(px, py) {
  const at = Object.fromEntries(
    x("xdotool", "getmouselocation", "--shell")
      .split("\n")
      .map((l) => l.split("=")),
  );
  if (Number(at.X) === Math.round(px) && Number(at.Y) === Math.round(py)) return;
  x("xdotool", "mousemove", "--sync", String(Math.round(px)), String(Math.round(py)));
}

// The X windows of a process that carry a title, by title.
export function windowsOf(pid) {
  let ids = [];
  try {
    ids = x("xdotool", "search", "--all", "--pid", String(pid)).split("\n").filter(Boolean);
  } catch {
    return [];
  }
  return ids
    .map((id) => {
      let name = "";
      try {
        name = x("xdotool", "getwindowname", id);
      } catch {
        // a window without a name
      }
      return { id, name };
    })
    .filter((w) => w.name);
}

export function geometry(id) {
  const out = x("xwininfo", "-id", id);
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)[1]);
  return {
    x: num("Absolute upper-left X"),
    y: num("Absolute upper-left Y"),
    width: num("Width"),
    height: num("Height"),
    mapped: /Map State: IsViewable/.test(out),
  };
}

export function prop(id, name) {
  try {
    return x("xprop", "-id", id, name);
  } catch {
    return "";
  }
}

async function wd(port, method, path, body) {
  const res = await fetch(`http://127.0.0.1:${port}${path}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

// Starts the program with automation on, attaches WebKitWebDriver to it and
// opens a session. Everything it starts ends with close().
// The program under test never reaches out: its content service and update
// manifest point at a loopback port where nothing listens, unless a test says otherwise.
const OFFLINE = {
  SW_CONTENT_BASE_URL: "http://127.0.0.1:9/api/content.php",
  SW_UPDATE_ENDPOINT: "http://127.0.0.1:9/api/update/latest.json",
};

export async function startProgram({ home = newHome(), env = {}, name = "program" } = {}) {
  const inspector = await freePort();
  const driverPort = await freePort();
  const log = openSync(join(ARTIFACTS, `${name}.log`), "a");
  const proc = spawn(BIN, [], {
    env: {
      ...process.env,
      ...homeEnv(home),
      ...OFFLINE,
      SW_AUTOMATION: "1",
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`,
      ...env,
    },
    stdio: ["ignore", log, log],
  });
  closeSync(log);
  const exited = new Promise((ok) => proc.once("exit", (code, signal) => ok({ code, signal })));
  let exitInfo = null;
  exited.then((e) => (exitInfo = e));
  const driver = spawn(DRIVER, [`--port=${driverPort}`, `--target=127.0.0.1:${inspector}`], { stdio: "ignore" });

  const app = {
    home,
    pid: proc.pid,
    proc,
    exited,
    get exitInfo() {
      return exitInfo;
    },
    session: null,
    handles: {},
    async close() {
      if (driver.exitCode === null) driver.kill("SIGKILL");
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill("SIGTERM");
        const done = await within(
          exited.then(() => true),
          3000,
          false,
        );
        if (!done) proc.kill("SIGKILL");
      }
    },
  };
  const openSession = (alive = () => !exitInfo) =>
    waitFor(
      "a WebDriver session",
      async () => {
        if (!alive()) throw new Error(`the program ended: ${JSON.stringify(exitInfo)}`);
        return (await wd(driverPort, "POST", "/session", { capabilities: {} })).sessionId;
      },
      { timeout: 20000, interval: 200 },
    );
  try {
    app.session = await openSession();
    let base = `/session/${app.session}`;
    app.wd = (method, path, body) => wd(driverPort, method, base + path, body);
    // A new session with whatever program now listens on the same inspector
    // address: this process after an exec, or another that inherited the address.
    app.reconnect = async () => {
      await app.wd("DELETE", "").catch(() => {});
      app.session = await openSession(() => true);
      base = `/session/${app.session}`;
      app.handles = {};
    };
    // Runs an async function body in the current page; gives its value or throws its rejection.
    app.run = async (body, ...args) => {
      const script = `const done = arguments[arguments.length - 1];
        (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
          .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: typeof e === "string" ? e : String(e) }));`;
      const r = await app.wd("POST", "/execute/async", { script, args });
      if (r && "err" in r) {
        const error = new Error(r.err);
        error.rejection = r.err;
        throw error;
      }
      return r.ok;
    };
    // The page's rejection text of a call, or throws when it resolves.
    app.rejection = async (body) => {
      try {
        const v = await app.run(body);
        throw new Error(`expected a rejection, got ${JSON.stringify(v)}`);
      } catch (e) {
        if (e.rejection === undefined) throw e;
        return e.rejection;
      }
    };
    app.use = async (label) => {
      if (!app.handles[label]) {
        await waitFor("both windows as WebDriver handles", async () => {
          const handles = await app.wd("GET", "/window/handles");
          for (const h of handles) {
            await app.wd("POST", "/window", { handle: h });
            const search = await app.wd("POST", "/execute/sync", { script: "return location.search", args: [] });
            app.handles[/mode=floating/.test(search) ? "floating" : "main"] = h;
          }
          return app.handles.main && app.handles.floating;
        });
      }
      await app.wd("POST", "/window", { handle: app.handles[label] });
    };
    app.waitForShell = (label) =>
      waitFor(`the page interface object in ${label}`, async () => {
        await app.use(label);
        return app.wd("POST", "/execute/sync", {
          script: "return document.readyState === 'complete' && !!window.__SW__",
          args: [],
        });
      });
  } catch (e) {
    await app.close();
    throw e;
  }
  return app;
}

// Runs the script in the current page, lets the shell commit what it stored,
// and reloads; resolves once the new page (not the old one) has loaded. A
// reload left to race the next step would let that step run in the old page,
// or die with it.
export async function reloadPage(app, script = "", ...args) {
  await app.run(
    `${script}
    window.__swBeforeReload = true;
    await window.__SW__?.storage?.settled();
    setTimeout(() => location.reload());`,
    ...args,
  );
  await waitFor("the new page after the reload", () =>
    app.run(`return !window.__swBeforeReload && document.readyState === "complete" && !!window.__SW__;`),
  );
}

// Agrees to the privacy consent and marks this version's notes as read, then reloads the main page,
// so that the next page shows what a returning user sees.
export async function skipFirstRun(app) {
  await app.waitForShell("main");
  await reloadPage(
    app,
    `localStorage.setItem("sw-privacy-consent", "true"); localStorage.setItem("sw-last-changelog-ver", "${VERSION}");`,
  );
}

export async function openMainLayout(app, { timeout = 20000 } = {}) {
  await skipFirstRun(app);
  await waitFor(
    "the main layout",
    async () => {
      await app.use("main");
      return app.run(`return !!document.querySelector(".app-shell");`);
    },
    { timeout },
  );
}

// As reloadPage, in the main page; resolves once the new page shows its main layout.
export async function reloadAfter(app, script, ...args) {
  await reloadPage(app, script, ...args);
  await waitFor("the main layout after the reload", () => app.run(`return !!document.querySelector(".app-shell");`));
}

// Stores every item of a profile (key → text) and reloads into it.
export const loadProfile = (app, items) =>
  reloadPage(app, `for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);`, items);

// Sets the report view's custom range (its 自定义 button already pressed) as
// a user's typing does, and waits until the report shows it.
export async function setReportRange(app, start, end) {
  await app.run(
    `const set = (label, v) => { const el = document.querySelector('input[aria-label="' + label + '"]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, v);
       el.dispatchEvent(new Event("input", { bubbles: true })); el.dispatchEvent(new Event("change", { bubbles: true })); };
     set("开始日期", arguments[0]); set("结束日期", arguments[1]);`,
    start,
    end,
  );
  await waitFor(`the range ${start} ~ ${end}`, () =>
    app.run(
      `return document.querySelector('[data-testid="report-summary"]').textContent.startsWith(${JSON.stringify(`${start} ~ ${end}`)});`,
    ),
  );
}

export const element = async (app, css) =>
  Object.values(await app.wd("POST", "/element", { using: "css selector", value: css }))[0];

// Opens the quick-entry dialog from the weekly matrix, types words after its
// template and presses save: "saved" when the dialog closed, else what the
// dialog still shows (its error and its text).
export async function quickSave(app, words) {
  const dialog = '[role="dialog"][aria-label="快捷录入"]';
  // After a start or a reload the layout may show before its view's buttons.
  await waitFor('the "添加条目" button', () =>
    app.run(`const b = [...document.querySelectorAll("button")].find((b) => b.textContent.includes("添加条目"));
      b?.click();
      return !!b;`),
  );
  await waitFor("the quick-entry dialog", () => app.run(`return !!document.querySelector('${dialog} textarea');`));
  await app.wd("POST", `/element/${await element(app, `${dialog} textarea`)}/value`, { text: words });
  await app.wd("POST", `/element/${await element(app, `${dialog} .modal-ft .btn-primary`)}/click`, {});
  return waitFor("the save's outcome", () =>
    app.run(`const d = document.querySelector('${dialog}');
      if (!d) return "saved";
      const error = d.querySelector('[data-testid="qe-save-error"]');
      return error && { error: error.textContent, text: d.querySelector("textarea").value };`),
  );
}

// A file in the program's download folder that exists and has stopped growing.
export async function landedDownload(app, name) {
  const folder = join(app.home, "Downloads");
  const path = join(folder, name);
  let size = -1;
  await waitFor(
    `${name} in the download folder (has ${existsSync(folder) ? readdirSync(folder).join(", ") || "nothing" : "no folder"})`,
    () => {
      if (!existsSync(path)) return false;
      const now = statSync(path).size;
      const still = now > 0 && now === size;
      size = now;
      return still;
    },
    // Only a hang: a PDF drawn in the page takes minutes on a busy machine.
    { timeout: 240000, interval: 300 },
  );
  return path;
}

export async function screenshot(name) {
  const file = join(ARTIFACTS, `${name}.png`);
  x("import", "-window", "root", file);
  return file;
}

// The colour of one pixel of a screenshot, as [r, g, b].
export function pixel(file, px, py) {
  const out = x("convert", file, "-crop", `1x1+${px}+${py}`, "-depth", "8", "txt:-");
  const m = /\((\d+),(\d+),(\d+)/.exec(out.split("\n")[1]);
  if (!m) throw new Error(`no pixel at ${px},${py} of ${file}: ${out}`);
  return m.slice(1, 4).map(Number);
}
