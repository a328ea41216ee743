// Started with a umask of 000, the program and its web processes still make
// everything private: after a run that saved an entry and the AI settings,
// nothing it left in the home folder (its settings, state, data and cache
// folders, and what the libraries it loads keep there) can be reached by
// another user.
import { test } from "node:test";
import assert from "node:assert/strict";
import { lstatSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { newHome, openMainLayout, quickSave, startProgram, within } from "./lib.mjs";

// Every path below folder, not through links.
function walk(folder) {
  const out = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    out.push(path);
    if (lstatSync(path).isDirectory()) out.push(...walk(path));
  }
  return out;
}

// The processes below pid, found through their parents.
function descendants(pid) {
  const parents = new Map();
  for (const p of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      parents.set(Number(p), Number(readFileSync(`/proc/${p}/stat`, "utf8").split(") ")[1].split(" ")[1]));
    } catch {
      // gone meanwhile
    }
  }
  const found = [pid];
  for (let i = 0; i < found.length; i++)
    for (const [child, parent] of parents) if (parent === found[i] && !found.includes(child)) found.push(child);
  return found;
}

const umaskOf = (pid) => /^Umask:\s*(\d+)$/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1];

test("under a umask of 000 nothing the program leaves in the home folder is open to another user", async () => {
  const home = newHome();
  const before = new Set(walk(home));
  const umask = process.umask(0);
  let app;
  try {
    app = await startProgram({ home, name: "private-files" });
  } finally {
    process.umask(umask);
  }
  try {
    await openMainLayout(app);
    assert.equal(await quickSave(app, "权限测试条目"), "saved");
    await app.run(
      `return await window.__SW__.core.invoke("set_encrypted_ai_config", { endpoint: "https://api.deepseek.com/v1/chat/completions", apiKey: "sk-private", model: "deepseek-chat" });`,
    );
    const processes = descendants(app.pid);
    assert.ok(processes.length >= 3, "the program and its web processes run");
    for (const pid of processes)
      assert.equal(umaskOf(pid), "0077", `the umask of ${readFileSync(`/proc/${pid}/comm`, "utf8")}`);
  } finally {
    app.proc.kill("SIGTERM");
    await within(app.exited, 10000);
    await app.close();
  }
  const open = walk(home)
    .filter((path) => !before.has(path))
    .map((path) => ({ path: path.slice(home.length + 1), stat: lstatSync(path) }))
    .filter(({ stat }) => !stat.isSymbolicLink() && (stat.mode & 0o077) !== 0)
    .map(({ path, stat }) => `${path} ${(stat.mode & 0o777).toString(8)}`);
  assert.deepEqual(open, []);
  const made = walk(home)
    .filter((path) => !before.has(path))
    .map((path) => path.slice(home.length + 1));
  for (const folder of [".config/Scribwell", ".local/state/Scribwell", ".local/share/Scribwell", ".cache/Scribwell"])
    assert.ok(made.includes(folder), `${folder} was made (${made.filter((p) => !p.includes("/", 8)).join(", ")})`);
});
