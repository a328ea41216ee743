// The shell's records at 4,000, 20,000 and 50,000 typical entries
// (bench/history/data.mjs), each profile taken over from a WebKit store at its
// first start, beside their goals:
//   - start-up: spawn -> the main page's first frame, median of the runs,
//     at most 1.5x an empty profile's, whose starts take turns with them (at
//     4,000 and 20,000; 50,000 is shown without a goal);
//   - one save of the entry list: the time the page is blocked in setItem
//     (50 ms) and the time until the shell answers it (150 ms at 4,000, 500 ms
//     at 20,000; 50,000 is shown without a goal);
//   - a 20-step slider drag, one write of the entry list per frame: how many
//     commits the shell makes (a few, 5 at most, never 20; 50,000 is shown
//     without a goal);
//   - the proportional memory (PSS) of the program with its web processes,
//     shown beside an empty profile's.
// Exits non-zero when a goal is missed.
//   [SW_BENCH_SIZES=4000,20000] bench/records/run.sh [path-to-scribwell-test]
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { ARTIFACTS, homeEnv, newHome, startProgram, waitFor, within } from "../../tests/window/lib.mjs";
import { makeTags, typicalEntries } from "../history/data.mjs";
import { pssKiB } from "../lib/processes.mjs";
import { makeWebKitStore } from "./webkit-store.mjs";

const BIN = process.env.SW_BIN;
const RUNS = 5;
// SW_BENCH_SIZES=4000,20000 runs only those sizes.
const SIZES = (process.env.SW_BENCH_SIZES ?? "4000,20000,50000").split(",").map(Number);
const START_GOAL = { 4000: 1.5, 20000: 1.5 };
const BLOCK_GOAL_MS = 50;
const ANSWER_GOAL_MS = { 4000: 150, 20000: 500 };
const DRAG_STEPS = 20;
const DRAG_GOAL = { 4000: 5, 20000: 5 };
const SETTLE_MS = 2000;
const OFFLINE = { SW_CONTENT_BASE_URL: "http://127.0.0.1:9/api", SW_UPDATE_ENDPOINT: "http://127.0.0.1:9/none" };

// A start with 50,000 entries shows its windows later than the tests' helpers
// wait, and one page script of the drag outlasts WebDriver's 30 s default.
const START_LIMIT_MS = 180000;
const SCRIPT_LIMIT_MS = 600000;
async function ready(app) {
  await waitFor("the main page of a large profile", () => app.waitForShell("main").then(() => true), {
    timeout: START_LIMIT_MS,
    interval: 500,
  });
  await app.wd("POST", "/timeouts", { script: SCRIPT_LIMIT_MS });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const profileDir = (home) => join(home, ".local/share/Scribwell/webview");

// A profile past its first start, with `count` entries taken over from WebKit's store.
async function prepare(count) {
  const home = newHome();
  const { tags, categories } = makeTags();
  if (count > 0)
    makeWebKitStore(profileDir(home), {
      "sw-version": "7",
      "sw-privacy-consent": "true",
      "sw-tags": JSON.stringify(tags),
      "sw-categories": JSON.stringify(categories),
      "sw-entries": JSON.stringify(typicalEntries(count)),
    });
  const app = await startProgram({ home, env: OFFLINE, name: `bench-records-${count}` });
  try {
    await ready(app);
    const version = await app.run(`return await window.__SW__.core.invoke("get_app_version");`);
    await app.run(
      `await Promise.all([window.__SW__.storage.write("sw-privacy-consent", "true"),
        window.__SW__.storage.write("sw-last-changelog-ver", args[0])]);`,
      version,
    );
  } finally {
    await app.close();
    await within(app.exited, 10000);
  }
  return home;
}

// Spawn -> the main page's first frame, and the PSS once it has settled.
async function start(home) {
  const began = Date.now();
  const proc = spawn(BIN, [], {
    env: { ...process.env, ...homeEnv(home), ...OFFLINE, SW_BENCH_FIRST_PAINT: "1" },
    stdio: ["ignore", "pipe", "ignore"],
  });
  const exited = new Promise((ok) => proc.once("exit", ok));
  const painted = await new Promise((ok) => {
    let out = "";
    proc.stdout.on("data", (d) => {
      out += d;
      if (/SW_FIRST_PAINT/.test(out)) ok(Date.now() - began);
    });
    exited.then(() => ok(null));
  });
  await sleep(SETTLE_MS);
  const pss = pssKiB(proc.pid);
  proc.kill("SIGTERM");
  if ((await within(exited, 10000, "late")) === "late") proc.kill("SIGKILL");
  await exited;
  return { painted, pss };
}

// The starts of the empty profile and of the one measured, taken in turns: both
// medians come from the same stretch of the machine's time.
async function startUps(emptyHome, home) {
  const runs = [[], []];
  for (let i = 0; i < RUNS; i++) for (const [k, h] of [emptyHome, home].entries()) runs[k].push(await start(h));
  if (runs.flat().some((r) => r.painted === null)) throw new Error("a start showed no first frame");
  const [empty, measured] = runs.map((rs) => ({
    ms: median(rs.map((r) => r.painted)),
    pss: median(rs.map((r) => r.pss)),
  }));
  return { empty, measured };
}

// One save of the entry list, and the commits of a drag's writes of it.
async function saves(home, size) {
  const name = `bench-records-saves-${size}`;
  const app = await startProgram({ home, env: { ...OFFLINE, SW_STORAGE_TIMING: "1" }, name });
  try {
    await ready(app);
    const save =
      await app.run(`const text = localStorage.getItem("sw-entries").replace('"progress":', '"progress":0,"y":');
      const at = () => performance.timeOrigin + performance.now();
      const t0 = at();
      const done = window.__SW__.storage.write("sw-entries", text);
      const blocked = at() - t0;
      await done;
      return { t0, blocked, answered: at() - t0 };`);
    save.stages = stagesOf(join(ARTIFACTS, `${name}.log`), save.t0, save.t0 + save.answered);
    // The drag writes through the page's storage as a slider does, one step a
    // frame; the shell's answers name the commit each write of the list went in.
    const commits = await app.run(
      `const [steps] = args;
      const handler = window.webkit.messageHandlers.storage;
      const post = handler.postMessage.bind(handler);
      const seqs = [];
      handler.postMessage = (m) =>
        post(m).then((reply) => {
          const answer = JSON.parse(reply);
          if (m && m.key === "sw-entries" && answer.ok) seqs.push(answer.seq);
          return reply;
        });
      const base = localStorage.getItem("sw-entries");
      const writes = [];
      for (let i = 1; i <= steps; i++) {
        writes.push(window.__SW__.storage.write("sw-entries", base.replace('"progress":', '"progress":' + i + ',"x":')));
        await new Promise((r) => requestAnimationFrame(r));
      }
      await Promise.all(writes);
      handler.postMessage = post;
      return new Set(seqs).size;`,
      DRAG_STEPS,
    );
    return { ...save, commits };
  } finally {
    await app.close();
    await within(app.exited, 10000);
  }
}

// The shell's stages of the one save (SW_STORAGE_TIMING lines on its stderr,
// wall-clock ms), each as ms after the page's write began. The save is the
// longest text read within it; the pages' small writes meanwhile are not.
function timed(log, from, to) {
  return readFileSync(log, "utf8")
    .split("\n")
    .map((l) => l.split(" "))
    .filter(([tag, , , at]) => tag === "sw-storage-timing" && Number(at) >= from && Number(at) <= to)
    .map(([, stage, n, at]) => ({ stage, n: Number(n), at: Number(at) - from }));
}

function stagesOf(log, from, to) {
  const lines = timed(log, from, to);
  const read = lines.filter((l) => l.stage === "text-read").sort((a, b) => b.n - a.n)[0];
  if (!read) return "none timed";
  const taken = lines.find((l) => l.stage === "taken" && l.at >= read.at);
  const own = (stage) => lines.find((l) => l.stage === stage && taken && l.n === taken.n);
  const picked = own("picked");
  const after = (stage) => lines.find((l) => l.stage === stage && picked && l.at >= picked.at);
  const stages = [
    lines.findLast((l) => l.stage === "message-received" && l.at <= read.at),
    read,
    taken,
    own("handed-on"),
    picked,
    after("inserted"),
    after("commit-returned"),
    own("answer-posted"),
    own("answer-on-main"),
  ];
  return stages.map((l) => (l ? `${l.stage} ${l.at.toFixed(0)}` : "?")).join(", ");
}

const missed = [];
const line = (what, value, goal, ok) => {
  console.log(`${what.padEnd(48)} ${String(value).padStart(10)}   goal ${goal}${ok ? "" : "   MISSED"}`);
  if (!ok) missed.push(what);
};

const emptyHome = await prepare(0);
for (const size of SIZES) {
  try {
    const home = await prepare(size);
    const { empty, measured: s } = await startUps(emptyHome, home);
    const startGoal = START_GOAL[size];
    console.log(`${size} entries: first frame ${s.ms} ms (empty profile ${empty.ms} ms, in turns with it)`);
    line(
      `${size} entries: start-up (x empty)`,
      (s.ms / empty.ms).toFixed(2),
      startGoal ? `<= ${startGoal}` : "none",
      !startGoal || s.ms <= startGoal * empty.ms,
    );
    console.log(`${size} entries: PSS ${(s.pss / 1024).toFixed(0)} MiB (empty ${(empty.pss / 1024).toFixed(0)} MiB)`);
    const w = await saves(home, size);
    line(
      `${size} entries: a save blocks the page (ms)`,
      w.blocked.toFixed(1),
      `<= ${BLOCK_GOAL_MS}`,
      w.blocked <= BLOCK_GOAL_MS,
    );
    console.log(`${size} entries: the save's stages in the shell (ms): ${w.stages}`);
    const goal = ANSWER_GOAL_MS[size];
    line(
      `${size} entries: a save is answered (ms)`,
      w.answered.toFixed(0),
      goal ? `<= ${goal}` : "none",
      !goal || w.answered <= goal,
    );
    const dragGoal = DRAG_GOAL[size];
    line(
      `${size} entries: commits of a ${DRAG_STEPS}-step drag`,
      w.commits,
      dragGoal ? `<= ${dragGoal}` : "none",
      !dragGoal || w.commits <= dragGoal,
    );
  } catch (e) {
    // A size that cannot be measured misses its goals; the next one is still measured.
    console.log(`${size} entries: not measured (${e.message.split("\n")[0]})`);
    missed.push(`${size} entries`);
  }
}
if (missed.length) {
  console.log(`missed: ${missed.join("; ")}`);
  process.exit(1);
}
