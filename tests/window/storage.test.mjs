// The real program at the storage's limits: a damaged local-storage database is
// kept aside (WebKit would delete it) and the user told where; a read-only, a
// foreign or a full data folder is said, not shown as a fresh installation.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  closeSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  openSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  truncateSync,
  writeSync,
  chmodSync,
  chownSync,
} from "node:fs";
import { join } from "node:path";
import { ARTIFACTS, newHome, startProgram, waitFor, within } from "./lib.mjs";

const ROOT = process.getuid() === 0;
const DB = "app_localhost_0.localstorage";
const storageDir = (home) => join(home, ".local/share/Scribwell/webview/localstorage");

const invoke = (app, cmd) => app.run(`return await window.__SW__.core.invoke(${JSON.stringify(cmd)}, {});`);

// Whether any process still has the file open (WebKit's processes outlive the program).
function openAnywhere(path) {
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    let fds = [];
    try {
      fds = readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;
    }
    for (const fd of fds) {
      try {
        if (readlinkSync(`/proc/${pid}/fd/${fd}`) === path) return true;
      } catch {
        // gone meanwhile
      }
    }
  }
  return false;
}

async function endProgram(app) {
  await app.close();
  await within(app.exited, 5000);
}

// Local storage that WebKit itself wrote: 300 realistic entries, committed and
// released. A second start reads them, and its clean end folds the write-ahead
// log into the database, so that damage to the file is damage to what WebKit reads.
let template;
async function storedByWebKit() {
  if (template) return template;
  const home = newHome();
  const db = join(storageDir(home), DB);
  const released = () =>
    waitFor("WebKit to let go of the database", () => existsSync(db) && !openAnywhere(db), {
      timeout: 30000,
      interval: 250,
    });
  let app = await startProgram({ home, name: "storage-template" });
  try {
    await app.waitForShell("main");
    await app.run(`const entries = [];
      for (let i = 0; i < 300; i++) entries.push({ id: crypto.randomUUID(), content: "完成接口联调与缺陷修复，第 " + i + " 项。".repeat(8),
        tags: [], category: "progress", progress: 50, priority: "normal", date: "2026-07-27", createdAt: 1, updatedAt: 1, order: i });
      localStorage.setItem("sw-entries", JSON.stringify(entries));`);
  } finally {
    await endProgram(app);
  }
  await released();
  app = await startProgram({ home, name: "storage-template" });
  try {
    await app.waitForShell("main");
    assert.equal(await app.run(`return JSON.parse(localStorage.getItem("sw-entries")).length;`), 300);
  } finally {
    await endProgram(app);
  }
  await released();
  assert.deepEqual(readdirSync(storageDir(home)), [DB], "the log was not folded in");
  template = home;
  return template;
}

function homeWithStorage(from) {
  const home = newHome();
  mkdirSync(storageDir(home), { recursive: true });
  for (const name of readdirSync(storageDir(from)))
    copyFileSync(join(storageDir(from), name), join(storageDir(home), name));
  return home;
}

function overwrite(path, at, bytes) {
  const fd = openSync(path, "r+");
  writeSync(fd, bytes, 0, bytes.length, at);
  closeSync(fd);
}

test("a damaged local-storage file is kept aside whole and the user is told where", async () => {
  const from = await storedByWebKit();
  const damages = {
    truncated: (p) => truncateSync(p, Math.floor(readFileSync(p).length / 2)),
    "a page overwritten": (p) => overwrite(p, 4096, Buffer.alloc(4096, 0x5a)),
    "the header overwritten": (p) => overwrite(p, 0, Buffer.alloc(100, 0x78)),
  };
  for (const [name, damage] of Object.entries(damages)) {
    const home = homeWithStorage(from);
    const dir = storageDir(home);
    damage(join(dir, DB));
    const damaged = readFileSync(join(dir, DB));
    const app = await startProgram({ home, name: `storage-damaged-${name.replaceAll(" ", "-")}` });
    let copy;
    try {
      await app.waitForShell("main");
      const status = await invoke(app, "storage_status");
      copy = readdirSync(dir).find((f) => f.startsWith(`${DB}.damaged-`) && !/-(wal|shm)$/.test(f));
      assert.ok(copy, `${name}: no copy in ${readdirSync(dir).join(", ")}`);
      assert.equal(status.writable, true, name);
      assert.equal(status.notices.length, 1, `${name}: ${JSON.stringify(status)}`);
      assert.ok(status.notices[0].includes(join(dir, copy)), status.notices[0]);
      assert.ok(status.notices[0].includes("已损坏"), status.notices[0]);
    } finally {
      await endProgram(app);
    }
    assert.ok(readFileSync(join(dir, copy)).equals(damaged), `${name}: the copy is not the damaged file`);
  }

  // A sound one is left alone, records and all.
  const home = homeWithStorage(from);
  const app = await startProgram({ home, name: "storage-sound" });
  try {
    await app.waitForShell("main");
    assert.deepEqual(await invoke(app, "storage_status"), { message: "", notices: [], writable: true });
    assert.equal(await app.run(`return JSON.parse(localStorage.getItem("sw-entries")).length;`), 300);
  } finally {
    await endProgram(app);
  }
  assert.deepEqual(
    readdirSync(storageDir(home)).filter((f) => f.includes("damaged")),
    [],
  );
});

// Root can write whatever the modes say: it gets a read-only mount instead.
function makeReadOnly(dir) {
  if (!ROOT) {
    execFileSync("chmod", ["-R", "a-w", dir]);
    return () => execFileSync("chmod", ["-R", "u+w", dir]);
  }
  execFileSync("mount", ["--bind", dir, dir]);
  execFileSync("mount", ["-o", "remount,bind,ro", dir]);
  return () => execFileSync("umount", ["-l", dir]);
}

test("a read-only data folder is said at start", async () => {
  const home = homeWithStorage(await storedByWebKit());
  const undo = makeReadOnly(join(home, ".local/share"));
  try {
    const app = await startProgram({ home, name: "storage-read-only" });
    try {
      await app.waitForShell("main");
      const status = await invoke(app, "storage_status");
      assert.equal(status.writable, false, JSON.stringify(status));
      assert.match(status.message, /无法写入/);
      assert.deepEqual(status.notices, []);
    } finally {
      await endProgram(app);
    }
  } finally {
    undo();
  }
  assert.ok(existsSync(join(storageDir(home), DB)), "the records are where they were");
});

test(
  "a data folder of another user is not used, and that is said",
  { skip: !ROOT && "needs root to chown" },
  async () => {
    const home = newHome();
    const product = join(home, ".local/share/Scribwell");
    mkdirSync(product);
    chmodSync(product, 0o777);
    chownSync(product, 65534, 65534);
    const app = await startProgram({ home, name: "storage-foreign" });
    try {
      await app.waitForShell("main");
      const status = await invoke(app, "storage_status");
      assert.equal(status.writable, false, JSON.stringify(status));
      assert.match(status.message, /另一个用户/);
    } finally {
      await endProgram(app);
    }
    assert.deepEqual(readdirSync(product), [], "the program put files in the other user's folder");
    assert.match(
      readFileSync(join(ARTIFACTS, "storage-foreign.log"), "utf8"),
      /not using the folder .*belongs to another user/,
    );
  },
);

test(
  "a data folder on a disk that fills while the program runs: the page is told, and told again when room is back",
  { skip: !ROOT && "mounting a tmpfs needs root" },
  async () => {
    const home = newHome();
    const share = join(home, ".local/share");
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=24m,mode=0755", "tmpfs", share]);
    try {
      const app = await startProgram({ home, name: "storage-full" });
      try {
        await app.waitForShell("main");
        assert.equal((await invoke(app, "storage_status")).writable, true);
        await app.run(`window.__storageEvents = [];
        await window.__SW__.event.listen("storage-state", (e) => window.__storageEvents.push(e.payload));`);
        const events = () => app.run(`return window.__storageEvents;`);

        const filler = join(share, "filler");
        const fd = openSync(filler, "w");
        try {
          const chunk = Buffer.alloc(1 << 20, 1);
          for (;;) writeSync(fd, chunk);
        } catch (e) {
          assert.equal(e.code, "ENOSPC");
        } finally {
          closeSync(fd);
        }
        const full = await waitFor("the storage-state event of a full disk", async () => (await events())[0], {
          timeout: 60000,
          interval: 250,
        });
        assert.equal(full.writable, false);
        assert.match(full.message, /磁盘空间不足/);
        assert.equal((await invoke(app, "storage_status")).writable, false);

        rmSync(filler);
        const back = await waitFor("the storage-state event of room again", async () => (await events())[1], {
          timeout: 60000,
          interval: 250,
        });
        assert.deepEqual(back, { message: "", writable: true });
      } finally {
        await endProgram(app);
      }
    } finally {
      execFileSync("umount", ["-l", share]);
    }
  },
);
