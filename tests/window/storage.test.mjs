// The real program at the storage's limits: a damaged records file is kept
// aside and the user told where; a read-only, a foreign or a full data folder
// is said, not shown as a fresh installation; a history past WebKit's old
// 5 MiB takes every save; a migration leaves no second copy of the lists behind.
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
  rmSync,
  truncateSync,
  writeSync,
  chmodSync,
  chownSync,
} from "node:fs";
import { join } from "node:path";
import { ARTIFACTS, element, newHome, openMainLayout, quickSave, startProgram, waitFor, within } from "./lib.mjs";
import { makeTags, typicalEntries } from "../../bench/history/data.mjs";

const ROOT = process.getuid() === 0;
const DB = "records.sqlite";
const storageDir = (home) => join(home, ".local/share/Scribwell/webview");

const invoke = (app, cmd) => app.run(`return await window.__SW__.core.invoke(${JSON.stringify(cmd)}, {});`);

async function endProgram(app) {
  await app.close();
  await within(app.exited, 5000);
}

// Starts the program again and checks that every save it reported is stored.
async function afterRestart(home, name, reported) {
  const app = await startProgram({ home, name });
  try {
    await app.waitForShell("main");
    const stored = await app.run(`return localStorage.getItem("sw-entries");`);
    for (const words of reported) assert.ok(stored.includes(words), `${words} was reported saved and is gone`);
  } finally {
    await endProgram(app);
  }
}

// What the page shows in its start screen about the storage, or "".
const startScreen = (app) => app.run(`return document.querySelector('[role="alertdialog"]')?.innerText ?? "";`);

const DIALOG = '[role="dialog"][aria-label="快捷录入"]';

const notices = (app) => app.run(`return document.querySelector('[data-testid="storage-notices"]')?.innerText ?? "";`);

// Records that the program itself wrote: 300 realistic entries, committed,
// and the program ended, which folds the write-ahead log into the file, so that
// damage to the file is damage to what the next start reads.
let template;
async function storedByProgram() {
  if (template) return template;
  const home = newHome();
  const app = await startProgram({ home, name: "storage-template" });
  try {
    await app.waitForShell("main");
    await app.run(`const entries = [];
      for (let i = 0; i < 300; i++) entries.push({ id: crypto.randomUUID(), content: "完成接口联调与缺陷修复，第 " + i + " 项。".repeat(8),
        tags: [], category: "progress", progress: 50, priority: "normal", date: "2026-07-27", createdAt: 1, updatedAt: 1, order: i });
      await window.__SW__.storage.write("sw-entries", JSON.stringify(entries));`);
  } finally {
    await endProgram(app);
  }
  assert.deepEqual(
    readdirSync(storageDir(home)).filter((f) => f.startsWith(DB)),
    [DB],
    "the log was not folded in",
  );
  template = home;
  return template;
}

function homeWithStorage(from) {
  const home = newHome();
  mkdirSync(storageDir(home), { recursive: true });
  for (const name of readdirSync(storageDir(from)).filter((f) => f.startsWith(DB)))
    copyFileSync(join(storageDir(from), name), join(storageDir(home), name));
  return home;
}

function overwrite(path, at, bytes) {
  const fd = openSync(path, "r+");
  writeSync(fd, bytes, 0, bytes.length, at);
  closeSync(fd);
}

test("a damaged records file is kept aside whole and the user is told where", async () => {
  const from = await storedByProgram();
  const damages = {
    truncated: (p) => truncateSync(p, Math.floor(readFileSync(p).length / 2)),
    // The second page, whatever the file's page size (its header's bytes 16–17; 1 for 65,536).
    "a page overwritten": (p) => {
      const size = readFileSync(p).readUInt16BE(16) === 1 ? 65536 : readFileSync(p).readUInt16BE(16);
      overwrite(p, size, Buffer.alloc(size, 0x5a));
    },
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
      const shown = await waitFor("the notice on screen", () => startScreen(app));
      assert.ok(shown.includes(join(dir, copy)), `${name}: ${shown}`);
      assert.equal(await app.run(`return !!document.querySelector(".consent-layer");`), false);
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
    const status = await invoke(app, "storage_status");
    assert.deepEqual([status.message, status.notices, status.writable], ["", [], true]);
    assert.equal(status.records_path, join(storageDir(home), DB));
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
  const home = homeWithStorage(await storedByProgram());
  const undo = makeReadOnly(join(home, ".local/share"));
  try {
    const app = await startProgram({ home, name: "storage-read-only" });
    try {
      await app.waitForShell("main");
      const status = await invoke(app, "storage_status");
      assert.equal(status.writable, false, JSON.stringify(status));
      assert.match(status.message, /无法写入（(磁盘是只读的|没有写入权限)）/);
      assert.deepEqual(status.notices, []);
      const shown = await waitFor("the notice on screen", () => startScreen(app));
      assert.match(shown, /这次的修改无法保存/);
      assert.ok(shown.includes(status.message), shown);
      assert.equal(await app.run(`return !!document.querySelector(".consent-layer, .app-shell");`), false);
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
  "a data folder on a disk that fills while the program runs: the page says it, takes no save, says when room is back, and keeps every save it reported",
  { skip: !ROOT && "mounting a tmpfs needs root" },
  async () => {
    const home = newHome();
    const share = join(home, ".local/share");
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=24m,mode=0755", "tmpfs", share]);
    const reported = [];
    try {
      const app = await startProgram({ home, name: "storage-full" });
      try {
        await openMainLayout(app);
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
        // Saved before the shell looked at the disk again, WebKit takes it into
        // memory only; the page writes it once more when there is room.
        const early = await quickSave(app, "磁盘刚满时的记录");
        if (early === "saved") reported.push("磁盘刚满时的记录");
        else
          await app.run(
            `[...document.querySelectorAll('${DIALOG} button')].find((b) => b.textContent === "取消").click();`,
          );
        const full = await waitFor("the storage-state event of a full disk", async () => (await events())[0], {
          timeout: 60000,
          interval: 250,
        });
        assert.equal(full.writable, false);
        assert.match(full.message, /磁盘空间不足/);
        assert.equal((await invoke(app, "storage_status")).writable, false);
        assert.ok((await notices(app)).includes(full.message), await notices(app));
        // A save that would not reach the disk is not taken: the dialog keeps it,
        // refused by the page while the shell says the disk is full, or by SQLite.
        const refused = await quickSave(app, "磁盘满时的记录");
        assert.match(refused.error, /^保存失败：(数据无法写入磁盘|磁盘空间已满)/);
        assert.ok(refused.text.endsWith("磁盘满时的记录"));

        rmSync(filler);
        const back = await waitFor("the storage-state event of room again", async () => (await events())[1], {
          timeout: 60000,
          interval: 250,
        });
        assert.deepEqual(back, { message: "", writable: true });
        await waitFor("the page to say so", async () => (await notices(app)).includes("又可以写入"));
        await app.wd("POST", `/element/${await element(app, `${DIALOG} .modal-ft .btn-primary`)}/click`, {});
        await waitFor(
          "the dialog to close",
          async () => !(await app.run(`return !!document.querySelector('${DIALOG}');`)),
        );
        reported.push("磁盘满时的记录");
      } finally {
        await endProgram(app);
      }
      await afterRestart(home, "storage-full", reported);
    } finally {
      execFileSync("umount", ["-l", share]);
    }
  },
);

test("a history past WebKit's old 5 MiB takes every save, and a restart shows every one", async () => {
  const home = newHome();
  const saved = [];
  const app = await startProgram({ home, name: "storage-large" });
  try {
    await openMainLayout(app);
    const { tags, categories } = makeTags();
    await app.run(
      `const [entries, tags, categories] = args;
      await Promise.all([
        window.__SW__.storage.write("sw-tags", JSON.stringify(tags)),
        window.__SW__.storage.write("sw-categories", JSON.stringify(categories)),
        window.__SW__.storage.write("sw-entries", JSON.stringify(entries)),
      ]);`,
      typicalEntries(4500),
      tags,
      categories,
    );
    await app.run(`location.reload();`).catch(() => {});
    await waitFor("the main layout", () => app.run(`return !!document.querySelector(".app-shell");`));
    for (let i = 0; i < 3; i++) {
      const words = `大量记录之后第${i}条`;
      assert.equal(await quickSave(app, words), "saved", words);
      saved.push(words);
    }
  } finally {
    await endProgram(app);
  }
  await afterRestart(home, "storage-large", saved);
});

test("a migration of 1,700 typical entries leaves the room for more entries as it was: no second copy", async () => {
  const app = await startProgram({ name: "storage-migration" });
  try {
    await app.waitForShell("main");
    const { tags, categories } = makeTags();
    // Version 5 kept no updatedAt; the migration adds it.
    const old = typicalEntries(1700).map((e) => {
      const copy = { ...e };
      delete copy.updatedAt;
      return copy;
    });
    // The room left, as the longest text that still fits beside what is stored.
    const ROOM = `const room = () => {
      let lo = 0, hi = 6_000_000;
      while (lo < hi) {
        const mid = Math.ceil((lo + hi) / 2);
        try { localStorage.setItem("p", "x".repeat(mid)); localStorage.removeItem("p"); lo = mid; } catch { hi = mid - 1; }
      }
      return lo;
    };
    const cost = (t) => (t === null ? 0 : /[\u0100-\uffff]/.test(t) ? 2 : 1) * t.length;
    const lists = () => ["sw-entries", "sw-tags", "sw-categories"].reduce((n, k) => n + cost(localStorage.getItem(k)), 0);`;
    const before = await app.run(
      `${ROOM}
      const [entries, tags, categories] = args;
      localStorage.clear();
      localStorage.setItem("sw-privacy-consent", "true");
      localStorage.setItem("sw-version", "5");
      localStorage.setItem("sw-entries", JSON.stringify(entries));
      localStorage.setItem("sw-tags", JSON.stringify(tags));
      localStorage.setItem("sw-categories", JSON.stringify(categories));
      return { room: room(), lists: lists() };`,
      old,
      tags,
      categories,
    );
    await app.run(`location.reload();`).catch(() => {});
    await waitFor("the page after its migration", () =>
      app.run(`return document.readyState === "complete" && localStorage.getItem("sw-version") === "7";`),
    );
    const after = await app.run(
      `${ROOM}
      return { room: room(), lists: lists(), keys: Object.keys(localStorage).sort(),
        entries: JSON.parse(localStorage.getItem("sw-entries")) };`,
    );
    assert.deepEqual(
      after.keys.filter((k) => k.includes("backup")),
      [],
      "a copy of the lists stays behind",
    );
    assert.equal(after.entries.length, 1700);
    assert.ok(after.entries.every((e) => e.updatedAt === e.createdAt));
    // The lists grew by their updatedAt fields; a few single keys (the theme) come with the start.
    const grown = after.lists - before.lists;
    assert.ok(
      after.room >= before.room - grown - 256,
      `room ${before.room} before, ${after.room} after, lists grew by ${grown}`,
    );
  } finally {
    await endProgram(app);
  }
});
