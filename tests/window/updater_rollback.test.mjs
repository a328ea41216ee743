// A new version that does not come up, in the real program on a private copy
// of its executable, with signed stand-ins for the new version (see
// update_standin.cpp): one that hangs without a word is ended, with what it
// started, at the deadline; one that says its page runs and crashes at once is
// caught in the grace period, and so is the real program whose page's process
// crashes. Each time the installed executable starts again and tells the user. A program killed while the new file is written leaves
// nothing that the next start keeps.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { privateCopyOfProgram, runsOf, startInstalling, toldAtTheNextStart, updateServer } from "./updates.mjs";

const standin = readFileSync(join(dirname(resolve(process.env.SW_BIN ?? "build/scribwell-test")), "update-standin"));
const { folder, copy } = privateCopyOfProgram("sw-update-back-");
const { skipFirstRun, startProgram, waitFor, within } = await import("./lib.mjs");

const installed = readFileSync(copy);
const staged = join(folder, ".scribwell.update");
let updates;

before(async () => {
  updates = await updateServer({ lifetimeMs: 540000 });
});
after(() => {
  updates?.close();
  rmSync(folder, { recursive: true, force: true });
});

const untouched = () => readFileSync(copy).equals(installed) && readdirSync(folder).join() === "scribwell";

// The children of a process, or those that run the given executable.
const childrenOf = (pid, exe) =>
  (exe ? runsOf(exe, pid) : readdirSync("/proc").filter((p) => /^\d+$/.test(p))).filter((p) => {
    try {
      return readFileSync(`/proc/${p}/stat`, "utf8").split(") ")[1].split(" ")[1] === String(pid);
    } catch {
      return false;
    }
  });

test("a new version that never says its page runs is ended with what it started at the deadline", async () => {
  updates.offer(standin);
  const env = { ...updates.env, SW_STANDIN: "hang", SW_TEST_UPDATE_DEADLINE_MS: "10000" };
  const app = await startProgram({ name: "updater-never-confirms", env });
  let again = null;
  try {
    await skipFirstRun(app);
    await app.waitForShell("main");
    assert.equal(await startInstalling(app), "2.9.3");
    // The stand-in runs in the program's process and starts one of its own.
    const child = await waitFor("the stand-in's own process", () => childrenOf(app.pid, staged)[0], {
      timeout: 30000,
    });
    assert.deepEqual(await within(app.exited, 60000, "still running"), { code: null, signal: "SIGKILL" });
    again = await toldAtTheNextStart(app, copy);
    assert.ok(untouched(), "the executable is as it was, nothing beside it");
    await waitFor("the stand-in's process gone", () => !existsSync(`/proc/${child}`));
  } finally {
    await app.close();
    if (again) process.kill(again, "SIGTERM");
  }
});

test("a new version that says its page runs and crashes at once is caught in the grace period", async () => {
  updates.offer(standin);
  const app = await startProgram({ name: "updater-crashes", env: { ...updates.env, SW_STANDIN: "crash" } });
  let again = null;
  try {
    await skipFirstRun(app);
    await app.waitForShell("main");
    assert.equal(await startInstalling(app), "2.9.3");
    assert.deepEqual(await within(app.exited, 60000, "still running"), { code: null, signal: "SIGABRT" });
    again = await toldAtTheNextStart(app, copy);
    assert.ok(untouched(), "the executable is as it was, nothing beside it");
  } finally {
    await app.close();
    if (again) process.kill(again, "SIGTERM");
  }
});

test("a new version whose page's process crashes in the grace period is ended, and the installed one starts again", async () => {
  // The page's start-up status query reaches this content service: the page runs.
  let queries = 0;
  let queried = () => {};
  const content = createServer((req, res) => {
    queries++;
    queried();
    res.writeHead(404);
    res.end();
  });
  await new Promise((ok) => content.listen(0, "127.0.0.1", ok));
  const env = { ...updates.env, SW_CONTENT_BASE_URL: `http://127.0.0.1:${content.address().port}/api/content.php` };
  updates.offer(Buffer.concat([installed, Buffer.from("\n2.9.3\n")]));
  const app = await startProgram({ name: "updater-page-crashes", env });
  let again = null;
  try {
    await skipFirstRun(app);
    await app.waitForShell("main");
    await waitFor("the installed version's start-up query", () => queries > 0);
    const webProcesses = () =>
      childrenOf(app.pid).filter((p) => readFileSync(`/proc/${p}/comm`, "utf8").startsWith("WebKitWebProces"));
    const before = new Set(webProcesses());
    const seen = queries;
    const pageRuns = new Promise((ok) => (queried = () => queries > seen && ok()));
    assert.equal(await startInstalling(app), "2.9.3");
    // The new version, in the same process, queries from a web process of its own.
    await pageRuns;
    const [page] = webProcesses().filter((p) => !before.has(p));
    assert.ok(page, "the new version's web process");
    process.kill(page, "SIGKILL");
    assert.deepEqual(await within(app.exited, 60000, "still running"), { code: null, signal: "SIGKILL" });
    again = await toldAtTheNextStart(app, copy);
    assert.ok(untouched(), "the executable is as it was, nothing beside it");
  } finally {
    await app.close();
    content.close();
    if (again) process.kill(again, "SIGTERM");
  }
});

test("a kill while the new file is written: the next start leaves only the installed executable", async () => {
  const temp = mkdtempSync(join(tmpdir(), "sw-update-temp-"));
  const downloads = () => readdirSync(temp).filter((n) => n.startsWith("scribwell-update-"));
  const next = Buffer.concat([installed, Buffer.from("\n2.9.3\n")]);
  const letGo = updates.offer(next, { hold: true });
  const app = await startProgram({ name: "updater-killed", env: { ...updates.env, TMPDIR: temp } });
  let later = null;
  try {
    await app.waitForShell("main");
    assert.equal(await startInstalling(app), "2.9.3");
    // The server holds back the second half: the program is writing the file.
    await waitFor("half the new file written", () => {
      const [dir] = downloads();
      const file = dir && join(temp, dir, "download");
      return file && existsSync(file) && statSync(file).size >= Math.floor(next.length / 2);
    });
    process.kill(app.pid, "SIGKILL");
    await app.exited;
    letGo();
    assert.equal(downloads().length, 1, "the killed program's download folder is left");
    // What a kill while the copy beside the executable is written leaves (the
    // unit tests kill a real copy halfway).
    writeFileSync(join(folder, "..scribwell.update.Kq3x9Z"), next.subarray(0, next.length / 2), { mode: 0o755 });

    later = await startProgram({ name: "updater-after-kill", env: { TMPDIR: temp } });
    await later.waitForShell("main");
    assert.ok(untouched(), `only the installed executable is left beside it: ${readdirSync(folder)}`);
    assert.deepEqual(downloads(), [], "no download folder is left");
  } finally {
    await app.close();
    await later?.close();
    rmSync(temp, { recursive: true, force: true });
  }
});
