// Start-up of the program against WebKitGTK's MiniBrowser on the same built
// page, like for like: both start from a profile that has passed the first
// start (consent given, what's new seen, seed data stored), in maximised
// windows of one size, and go through the same screens, since MiniBrowser's
// page gets a stand-in of the shell's page interface object that answers as
// the shell does with its content service out of reach. Each run spawns one
// and then the other, in alternating order, and times from the spawn to
//   - the first frame painted after the page's load (the start-up panel), and
//   - the main layout: the announcement request that the main layout sends
//     when it first shows, as it reaches the bench's content service;
// then reads the memory of the process with its web processes 2 s later.
// A third profile holds the most entries that the program's storage holds (a
// heavy user's history, bench/history/data.mjs): its main layout must come
// within 1.3x of the seed profile's.
import { spawn } from "node:child_process";
import { readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { geometry, homeEnv, newHome, startProgram, waitFor, windowsOf, within } from "../../tests/window/lib.mjs";
import { maxFit, profileItems } from "../history/data.mjs";
import { memoryKiB } from "../lib/processes.mjs";

const BIN = process.env.SW_BENCH_BIN;
const DIST = process.env.SW_BENCH_DIST;
const RUNS = Math.max(7, Number(process.env.SW_BENCH_RUNS ?? 7));
const MINIBROWSER = process.env.SW_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const TIME_GOAL = 1.0; // the program's median to the main layout at most this times MiniBrowser's
const PSS_GOAL = 1.15; // likewise for the proportional memory
const HISTORY_GOAL = 1.3; // the main layout with a full storage at most this times the seed profile's
const HISTORY = maxFit();
const SETTLE_MS = 2000;
// A start that shows no main layout within this long counts as a failed run.
const START_LIMIT_MS = 60_000;
const CONTENT_PATH = "/api/content.php";
// The shell's notice text when the content service gives none.
const NO_NOTICE = "暂无公告";

const MIME = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

// MiniBrowser's page: the profile's first start passed, a stand-in shell that
// answers as the real one does offline, and a report of the first frame after
// load. A same-origin script: the page's policy admits no inline one.
const probe = (version) => `(() => {
  localStorage.setItem("sw-privacy-consent", "true");
  localStorage.setItem("sw-last-changelog-ver", ${JSON.stringify(version)});
  const status = { current_version: ${JSON.stringify(version)}, force_update: false, is_downgrade: false,
    latest_version: null, needs_update: false, notice: ${JSON.stringify(NO_NOTICE)} };
  const invoke = async (cmd) => {
    if (cmd === "init_check") return status;
    if (cmd === "get_push_message") {
      await fetch("${CONTENT_PATH}?act=get_message&app=scribwell&t=" + Date.now()).catch(() => {});
      return { found: false };
    }
    return null;
  };
  window.__SW__ = { core: { invoke }, event: { listen: async () => () => {}, emit: async () => {} }, process: { exit() {} } };
  addEventListener("load", () => requestAnimationFrame(() => requestAnimationFrame(() =>
    fetch("/__painted?t=" + (performance.timeOrigin + performance.now())))));
})();`;

// The page for MiniBrowser over loopback, and the content service of both:
// every request answers 404, as a service with nothing to say; the
// announcement request marks the main layout.
function serve() {
  const waiting = { main: [], painted: [] };
  const arrived = (what, t) => waiting[what].splice(0).forEach((ok) => ok(t));
  let script = "";
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    if (url.pathname === CONTENT_PATH) {
      if (url.searchParams.get("act") === "get_message") arrived("main", Date.now());
      res.writeHead(404);
      res.end();
      return;
    }
    if (url.pathname === "/__painted") {
      arrived("painted", Number(url.searchParams.get("t")));
      res.end();
      return;
    }
    if (url.pathname === "/__sw_bench.js") {
      res.writeHead(200, { "content-type": "text/javascript" });
      res.end(script);
      return;
    }
    let file = normalize(join(DIST, decodeURIComponent(url.pathname)));
    if (!file.startsWith(DIST) || !statSync(file, { throwIfNoEntry: false })?.isFile()) file = join(DIST, "index.html");
    let body = readFileSync(file);
    if (file.endsWith("index.html"))
      body = Buffer.from(body.toString().replace("</head>", '<script src="/__sw_bench.js"></script></head>'));
    res.writeHead(200, { "content-type": MIME[extname(file)] ?? "application/octet-stream" });
    res.end(body);
  });
  return new Promise((ok) =>
    server.listen(0, "127.0.0.1", () => {
      const base = `http://127.0.0.1:${server.address().port}`;
      ok({
        page: `${base}/index.html`,
        content: base + CONTENT_PATH,
        setVersion: (v) => (script = probe(v)),
        next: (what) => new Promise((r) => waiting[what].push(r)),
        close: () => server.close(),
      });
    }),
  );
}

// The size of the process's largest shown window.
function windowSize(pid) {
  const shown = windowsOf(pid)
    .map((w) => geometry(w.id))
    .filter((g) => g.mapped)
    .sort((a, b) => b.width * b.height - a.width * a.height);
  return shown.length ? `${shown[0].width}x${shown[0].height}` : "none";
}

const homes = { program: newHome(), minibrowser: newHome(), history: newHome() };

// A program profile passes its first start once, through WebDriver (with the
// given records stored, else the seed data), and tells the version whose
// what's new counts as seen.
async function prepareProgram(server, home, items = {}) {
  const app = await startProgram({ home, env: { SW_CONTENT_BASE_URL: server.content }, name: "bench-startup" });
  try {
    await app.waitForShell("main");
    const version = await app.run(`return await window.__SW__.core.invoke("get_app_version");`);
    const main = server.next("main");
    await app
      .run(
        `for (const [k, v] of Object.entries(args[0])) localStorage.setItem(k, v);
         localStorage.setItem("sw-privacy-consent", "true"); localStorage.setItem("sw-last-changelog-ver", ${JSON.stringify(version)}); location.reload();`,
        items,
      )
      .catch(() => {});
    if ((await within(main, 20000)) === null)
      throw new Error("program: the main layout did not show while preparing its profile");
    return version;
  } finally {
    await app.close();
    await waitFor("the prepared program to end", () => app.exitInfo, { timeout: 5000 }).catch(() => {});
  }
}

async function once(kind, server) {
  const env = {
    ...process.env,
    ...homeEnv(homes[kind]),
    SW_CONTENT_BASE_URL: server.content,
    SW_UPDATE_ENDPOINT: "http://127.0.0.1:9/none",
  };
  const main = server.next("main");
  const start = Date.now();
  let proc;
  let first;
  if (kind !== "minibrowser") {
    proc = spawn(BIN, [], { env: { ...env, SW_BENCH_FIRST_PAINT: "1" }, stdio: ["ignore", "pipe", "ignore"] });
    first = new Promise((ok) => {
      let out = "";
      proc.stdout.on("data", (d) => {
        out += d;
        const m = /SW_FIRST_PAINT (\d+(\.\d+)?)/.exec(out);
        if (m) ok(Number(m[1]));
      });
    });
  } else {
    first = server.next("painted");
    proc = spawn(MINIBROWSER, [server.page], { env, stdio: "ignore" });
  }
  const exited = new Promise((ok) => proc.once("exit", () => ok(null)));
  const both = Promise.all([first, main]);
  const times = await within(Promise.race([both, exited]), START_LIMIT_MS);
  let result = null;
  if (times) {
    const size = windowSize(proc.pid);
    await sleep(SETTLE_MS);
    result = { first: times[0] - start, main: times[1] - start, memory: memoryKiB(proc.pid), size };
  }
  proc.kill("SIGTERM");
  await within(exited, 3000);
  if (proc.exitCode === null && proc.signalCode === null) proc.kill("SIGKILL");
  if (!result) throw new Error(`${kind}: no main layout within ${START_LIMIT_MS / 1000} s`);
  return result;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const server = await serve();
const results = { program: [], minibrowser: [], history: [] };
// The runs that reached no main layout, by kind: each is a missed goal.
const failedRuns = { program: 0, minibrowser: 0, history: 0 };
try {
  server.setVersion(await prepareProgram(server, homes.program));
  await prepareProgram(server, homes.history, profileItems(HISTORY));
  await once("minibrowser", server); // its first start stores the seed data; it and the program warm the disk caches
  await once("program", server);
  await once("history", server);
  const kinds = ["program", "minibrowser", "history"];
  for (let i = 0; i < RUNS; i++) {
    for (let k = 0; k < kinds.length; k++) {
      const kind = kinds[(i + k) % kinds.length];
      try {
        results[kind].push(await once(kind, server));
      } catch (e) {
        failedRuns[kind]++;
        console.error(`bench/startup: ${e.message}`);
      }
    }
  }
} finally {
  server.close();
  await sleep(500); // the web processes end after their browser
  // A web process that outlives its browser may still write its caches; a
  // profile left behind must not cost the figures.
  for (const home of Object.values(homes)) {
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 500 });
    } catch (e) {
      console.error(`bench/startup: ${home} left behind: ${e.message}`);
    }
  }
}

const of = (kind, pick) => median(results[kind].map(pick));
const sizes = (kind) => [...new Set(results[kind].map((r) => r.size))].join(", ");
let missed = false;
function row(label, pick, unit, goal) {
  const p = of("program", pick);
  const m = of("minibrowser", pick);
  const ratio = p / m;
  const ok = goal === undefined || ratio <= goal;
  missed ||= !ok;
  const verdict = goal === undefined ? "goal: none" : `goal: <= ${goal.toFixed(2)} ${ok ? "(met)" : "(MISSED)"}`;
  console.log(
    `  ${label.padEnd(34)} program ${`${p.toFixed(0)} ${unit}`.padStart(9)}   MiniBrowser ${`${m.toFixed(0)} ${unit}`.padStart(9)}   ratio ${ratio.toFixed(2)}   ${verdict}`,
  );
}

console.log(`measured: ${BIN}; profiles prepared with ${process.env.SW_BIN}`);
console.log(
  `start-up from the spawn, median of ${RUNS} runs each, alternating; windows: program ${sizes("program")}, MiniBrowser ${sizes("minibrowser")}`,
);
row("first frame after the page's load", (r) => r.first, "ms");
row("main layout shown", (r) => r.main, "ms", TIME_GOAL);
console.log(`memory with the web processes, ${SETTLE_MS / 1000} s after the main layout`);
row("PSS (shared pages counted once)", (r) => r.memory.pss / 1024, "MiB", PSS_GOAL);
row("RSS", (r) => r.memory.rss / 1024, "MiB");
{
  const full = of("history", (r) => r.main);
  const seed = of("program", (r) => r.main);
  const ok = full / seed <= HISTORY_GOAL;
  missed ||= !ok;
  console.log(`the program with ${HISTORY} entries (the most its storage holds) against the seed profile`);
  console.log(
    `  ${"main layout shown".padEnd(34)} full ${`${full.toFixed(0)} ms`.padStart(9)}   seed ${`${seed.toFixed(0)} ms`.padStart(9)}   ratio ${(full / seed).toFixed(2)}   goal: <= ${HISTORY_GOAL.toFixed(2)} ${ok ? "(met)" : "(MISSED)"}`,
  );
}
for (const [kind, n] of Object.entries(failedRuns)) {
  if (n === 0) continue;
  missed = true;
  console.log(`  ${kind}: ${n} of ${RUNS} runs showed no main layout within ${START_LIMIT_MS / 1000} s (MISSED)`);
}
process.exitCode = missed ? 1 : 0;
