// A whole update in the real program, on a private copy of its executable. The
// signed new executable, started in the same process, takes the copy's place
// only once its main page has run for the grace period; an exec that fails,
// and a new version that ends at once, leave the copy as it was, and the user
// is told in Chinese.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, readlinkSync, rmSync } from "node:fs";
import { privateCopyOfProgram, startInstalling, toldAtTheNextStart, updateServer } from "./updates.mjs";

const { folder, copy } = privateCopyOfProgram("sw-update-");
const { skipFirstRun, startProgram, waitFor, within } = await import("./lib.mjs");

const installed = readFileSync(copy);
let updates;

before(async () => {
  updates = await updateServer();
});
after(() => {
  updates?.close();
  rmSync(folder, { recursive: true, force: true });
});

const untouched = () => readFileSync(copy).equals(installed) && readdirSync(folder).join() === "scribwell";

// The copy with its loader's name changed ("/lib64/ld-..." to "/Xib64/ld-..."):
// a program for this machine whose exec fails. Offsets of the 64-bit ELF header
// (e_phoff at 32, e_phentsize at 54, e_phnum at 56) and program header (p_type
// at 0, p_offset at 8); PT_INTERP is 3.
function withoutLoader(program) {
  const out = Buffer.from(program);
  const phoff = Number(out.readBigUInt64LE(32));
  for (let i = 0; i < out.readUInt16LE(56); i++) {
    const ph = phoff + i * out.readUInt16LE(54);
    if (out.readUInt32LE(ph) === 3) out[Number(out.readBigUInt64LE(ph + 8)) + 1] = "X".charCodeAt(0);
  }
  return out;
}

test("an exec that fails: the program goes on, says so in Chinese, and the executable is as it was", async () => {
  updates.offer(withoutLoader(installed));
  const app = await startProgram({ name: "updater-exec-fails", env: updates.env });
  try {
    await app.waitForShell("main");
    const error = await app.rejection(
      `const u = await window.__SW__.updater.check(); return await u.downloadAndInstall();`,
    );
    assert.equal(
      error,
      "did_not_start: 新版本无法启动，已继续使用当前版本（cannot start the new executable: No such file or directory）",
    );
    assert.ok(untouched(), "the executable is as it was, nothing beside it");
    assert.equal(app.exitInfo, null, "the program still runs");
    assert.equal(await app.run(`return !!window.__SW__.updater;`), true);
  } finally {
    await app.close();
  }
});

test("a new version that ends at once: the installed one starts again and tells the user", async () => {
  updates.offer(readFileSync("/bin/true"));
  const app = await startProgram({ name: "updater-not-started", env: updates.env });
  let again = null;
  try {
    await skipFirstRun(app);
    await app.waitForShell("main");
    assert.equal(await startInstalling(app), "2.9.3");
    // /bin/true ran in the program's process and ended it.
    assert.deepEqual(await within(app.exited, 30000, "still running"), { code: 0, signal: null });
    again = await toldAtTheNextStart(app, copy);
    assert.ok(untouched(), "the executable is as it was, nothing beside it");
  } finally {
    await app.close();
    if (again) process.kill(again, "SIGTERM");
  }
});

test("a new version that starts takes the executable's place, in the same process", async () => {
  const next = Buffer.concat([installed, Buffer.from("\n2.9.3\n")]);
  updates.offer(next);
  const app = await startProgram({ name: "updater-install", env: updates.env });
  try {
    await app.waitForShell("main");
    assert.equal(await startInstalling(app), "2.9.3");
    await waitFor(
      "the new version in place",
      () => readFileSync(copy).equals(next) && readdirSync(folder).join() === "scribwell",
      { timeout: 60000 },
    );
    assert.equal(app.exitInfo, null, "the same process runs on");
    assert.equal(readlinkSync(`/proc/${app.pid}/exe`), copy);
    await app.reconnect();
    await app.waitForShell("main");
    assert.equal(await app.run(`return window.__SW__.updater.lastUpdateFailure;`), null);
  } finally {
    await app.close();
  }
});
