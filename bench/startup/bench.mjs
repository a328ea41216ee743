// Measures, for the program and for MiniBrowser on the same page, the time from
// spawning the process to the first frame painted after the page's load, and
// the resident memory of the process with its web processes once started.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

const BIN = process.env.SW_BENCH_BIN;
const DIST = process.env.SW_BENCH_DIST;
const RUNS = Number(process.env.SW_BENCH_RUNS ?? 7);
const MINIBROWSER = process.env.SW_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const TIME_GOAL = 1.2; // the program's median at most this times MiniBrowser's
const MEMORY_GOAL = 1.2; // likewise for resident memory

const MIME = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".svg": "image/svg+xml" };

// The same page for MiniBrowser over loopback, with one same-origin script
// (the page's policy admits no inline one) that reports the first frame after load.
const PROBE = `addEventListener("load", () => requestAnimationFrame(() => requestAnimationFrame(() =>
  fetch("/__painted?t=" + (performance.timeOrigin + performance.now())))));`;

function serve() {
  let onPaint = () => {};
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    if (url.pathname === "/__painted") {
      onPaint(Number(url.searchParams.get("t")));
      res.end();
      return;
    }
    if (url.pathname === "/__sw_bench.js") {
      res.writeHead(200, { "content-type": "text/javascript" });
      res.end(PROBE);
      return;
    }
    let file = normalize(join(DIST, decodeURIComponent(url.pathname)));
    if (!file.startsWith(DIST) || !statSync(file, { throwIfNoEntry: false })?.isFile()) file = join(DIST, "index.html");
    let body = readFileSync(file);
    if (file.endsWith("index.html")) body = body.toString().replace("</head>", '<script src="/__sw_bench.js"></script></head>');
    res.writeHead(200, { "content-type": MIME[extname(file)] ?? "application/octet-stream" });
    res.end(body);
  });
  return new Promise((ok) =>
    server.listen(0, "127.0.0.1", () =>
      ok({ url: `http://127.0.0.1:${server.address().port}/index.html`, close: () => server.close(), next: () => new Promise((r) => (onPaint = r)) }),
    ),
  );
}

function tree(pid) {
  const children = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch {
      // gone meanwhile
    }
  }
  const all = [];
  const walk = (p) => {
    all.push(p);
    for (const c of children.get(p) ?? []) walk(c);
  };
  walk(pid);
  return all;
}

function memoryKiB(pid) {
  let rss = 0, pss = 0;
  for (const p of tree(pid)) {
    try {
      const roll = readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      rss += Number(/^Rss:\s+(\d+)/m.exec(roll)[1]);
      pss += Number(/^Pss:\s+(\d+)/m.exec(roll)[1]);
    } catch {
      // gone meanwhile
    }
  }
  return { rss, pss };
}

// One profile per kind, kept across its runs: a user's start finds its profile.
const homes = { program: mkdtempSync(join(tmpdir(), "sw-bench-program-")), minibrowser: mkdtempSync(join(tmpdir(), "sw-bench-minibrowser-")) };

async function once(kind, server) {
  const home = homes[kind];
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_STATE_HOME: join(home, "state"),
    SW_BENCH_FIRST_PAINT: "1",
  };
  const painted = kind === "program" ? null : server.next();
  const start = Date.now();
  const proc = kind === "program" ? spawn(BIN, [], { env, stdio: ["ignore", "pipe", "ignore"] }) : spawn(MINIBROWSER, [server.url], { env, stdio: "ignore" });
  const exited = new Promise((ok) => proc.once("exit", () => ok(null)));
  const first =
    kind === "program"
      ? new Promise((ok) => {
          let out = "";
          proc.stdout.on("data", (d) => {
            out += d;
            const m = /SW_FIRST_PAINT (\d+(\.\d+)?)/.exec(out);
            if (m) ok(Number(m[1]));
          });
        })
      : painted;
  let timer;
  const t = await Promise.race([first, exited, new Promise((ok) => (timer = setTimeout(() => ok(null), 30000)))]);
  clearTimeout(timer);
  let memory = null;
  if (t !== null) {
    await sleep(2000); // let the start settle before reading the memory
    memory = memoryKiB(proc.pid);
  }
  proc.kill("SIGTERM");
  await Promise.race([exited, sleep(3000)]);
  if (proc.exitCode === null && proc.signalCode === null) proc.kill("SIGKILL");
  if (t === null) throw new Error(`${kind}: no first paint`);
  return { ms: t - start, memory };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const server = await serve();
const results = { program: [], minibrowser: [] };
try {
  await once("program", server); // warm the disk caches for both
  await once("minibrowser", server);
  for (let i = 0; i < RUNS; i++) {
    for (const kind of i % 2 ? ["minibrowser", "program"] : ["program", "minibrowser"]) results[kind].push(await once(kind, server));
  }
} finally {
  server.close();
  await sleep(500); // the web processes end after their browser
  for (const home of Object.values(homes)) rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
}

const ms = (k) => median(results[k].map((r) => r.ms));
const rss = (k) => median(results[k].map((r) => r.memory.rss)) / 1024;
const pss = (k) => median(results[k].map((r) => r.memory.pss)) / 1024;
const timeRatio = ms("program") / ms("minibrowser");
const memRatio = rss("program") / rss("minibrowser");
const line = (label, value, goal, ok) => console.log(`${label.padEnd(44)} ${value.padStart(10)}   goal: ${goal}${ok === undefined ? "" : ok ? "  (met)" : "  (MISSED)"}`);
console.log(`start-up to first paint, median of ${RUNS} runs each`);
line("program (two windows, embedded page)", `${ms("program").toFixed(0)} ms`, "-");
line("MiniBrowser (same page over loopback)", `${ms("minibrowser").toFixed(0)} ms`, "-");
line("ratio program / MiniBrowser", timeRatio.toFixed(2), `<= ${TIME_GOAL}`, timeRatio <= TIME_GOAL);
console.log("resident memory with the web processes, 2 s after the first paint");
line("program RSS", `${rss("program").toFixed(0)} MiB`, "-");
line("MiniBrowser RSS", `${rss("minibrowser").toFixed(0)} MiB`, "-");
line("program PSS (shared pages counted once)", `${pss("program").toFixed(0)} MiB`, "-");
line("MiniBrowser PSS", `${pss("minibrowser").toFixed(0)} MiB`, "-");
line("ratio program / MiniBrowser (RSS)", memRatio.toFixed(2), `<= ${MEMORY_GOAL}`, memRatio <= MEMORY_GOAL);
process.exitCode = timeRatio <= TIME_GOAL && memRatio <= MEMORY_GOAL ? 0 : 1;
