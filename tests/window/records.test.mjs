// The real program on the shell's records: a reported save is in the file and
// in the other window at once and survives a reload, a restart and a kill of
// every process; WebKit's store of an earlier version is taken over whole; a
// file another program holds refuses the save; both windows saving at once lose
// nothing; a heavy user's history goes and comes back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { join } from "node:path";
import { newHome, quickSave, openMainLayout, startProgram, waitFor, within } from "./lib.mjs";
import { makeTags, typicalEntries } from "../../bench/history/data.mjs";
import { processTree } from "../../bench/lib/processes.mjs";
import { makeWebKitStore } from "../../bench/records/webkit-store.mjs";

const profileDir = (home) => join(home, ".local/share/Scribwell/webview");
const recordsFile = (home) => join(profileDir(home), "records.sqlite");

// What the records file holds for a key, read as another program would: a
// long text is its pieces in order.
const onDisk = (home, key) => {
  const query = (sql) =>
    execFileSync("sqlite3", ["-readonly", recordsFile(home), sql], { maxBuffer: 1 << 30 })
      .toString()
      .split("\n")
      .filter((l) => l !== "");
  const pieces = query(`SELECT hex(value) FROM pieces WHERE key = '${key}' ORDER BY ord`);
  if (pieces.length > 0) return Buffer.concat(pieces.map((h) => Buffer.from(h, "hex"))).toString("utf8");
  const row = query(`SELECT 'v' || hex(value) FROM records WHERE key = '${key}'`);
  return row.length === 0 ? null : Buffer.from(row[0].slice(1), "hex").toString("utf8");
};

const write = (app, key, text) =>
  app.run(`return await window.__SW__.storage.write(args[0], args[1]).then(() => "ok", (e) => e);`, key, text);
const read = (app, key) => app.run(`return localStorage.getItem(args[0]);`, key);

async function endProgram(app) {
  await app.close();
  await within(app.exited, 5000);
}

async function reload(app, label = "main") {
  await app.run(`location.reload();`).catch(() => {});
  await waitFor("the reloaded page", () =>
    app.run(`return document.readyState === "complete" && !!window.__SW__?.storage;`),
  );
  await app.use(label);
}

test("a save is on disk when it is reported, in the other window at once, and after a reload", async () => {
  const home = newHome();
  const app = await startProgram({ home, name: "records-basic" });
  try {
    await app.waitForShell("floating");
    assert.equal(await app.run(`return window.__SW__.storage.state;`), "ready");
    await app.run(`window.__heard = [];
      addEventListener("storage", (e) => window.__heard.push([e.key, e.oldValue, e.newValue, e.storageArea]));`);
    await app.waitForShell("main");
    const text = `周报 ${Date.now()} 😀 \u2028 "引号" \\ </script>`;
    assert.equal(await write(app, "sw-window-records", text), "ok");
    assert.equal(onDisk(home, "sw-window-records"), text, "reported saved and not on disk");
    await app.use("floating");
    assert.deepEqual(await app.run(`return window.__heard;`), [["sw-window-records", null, text, null]]);
    assert.equal(await read(app, "sw-window-records"), text);
    await app.use("main");
    await reload(app);
    assert.equal(await read(app, "sw-window-records"), text);

    // The page's own save of an entry, seen by a reload right after it.
    await openMainLayout(app);
    assert.equal(await quickSave(app, "刚保存的快捷录入"), "saved");
    await reload(app);
    assert.ok((await read(app, "sw-entries")).includes("刚保存的快捷录入"));
  } finally {
    await endProgram(app);
  }
});

test("WebKit's store of an earlier version is taken over byte for byte, also from its -wal alone", async () => {
  const entries = JSON.stringify(typicalEntries(3800));
  const items = {
    "sw-version": "7",
    "sw-privacy-consent": "true",
    "sw-entries": entries,
    "sw-tags": JSON.stringify(makeTags().tags),
    "sw-categories": JSON.stringify(makeTags().categories),
    "sw-window-odd": "半\ud800个 😀",
  };
  // A lone surrogate has no UTF-8 form; it comes back as U+FFFD.
  const expected = { ...items, "sw-window-odd": "半\ufffd个 😀" };
  for (const empty of [false, true]) {
    const home = newHome();
    makeWebKitStore(profileDir(home), items, { empty });
    const app = await startProgram({ home, name: `records-import-${empty ? "wal" : "main"}` });
    try {
      await app.waitForShell("main");
      for (const [key, value] of Object.entries(expected))
        assert.equal(await read(app, key), value, `${key} (empty=${empty})`);
      assert.deepEqual((await app.run(`return window.__SW__.core.invoke("storage_status", {});`)).notices, []);
    } finally {
      await endProgram(app);
    }
    // WebKit's network process opens its own store of the origin while the program runs (the
    // unit tests show the import leaves it as it was); the records hold the copy taken before.
    assert.equal(onDisk(home, "sw-entries"), entries);
  }
});

test("killed with every process at varied moments after reported saves, a start finds every one", async () => {
  const home = newHome();
  const reported = new Map();
  for (let round = 0; round < 20; round++) {
    const app = await startProgram({ home, name: "records-kill" });
    try {
      await app.waitForShell("main");
      for (const [key, text] of reported)
        assert.equal(await read(app, key), text, `round ${round}: ${key} was reported saved`);
      // One save reported, then a burst whose reports the kill cuts into after `round % 5` of them.
      const key = `sw-kill-${round}`;
      const text = `第 ${round} 轮 ` + "记录".repeat(1000 * (1 + (round % 4)));
      assert.equal(await write(app, key, text), "ok");
      reported.set(key, text);
      const burst = await app.run(
        `const [round, wait] = args;
        const done = [];
        const all = [];
        for (let i = 0; i < 8; i++) {
          const key = "sw-burst-" + round + "-" + i, text = "突发 " + i + " ".repeat(i * 500);
          all.push(window.__SW__.storage.write(key, text).then(() => done.push([key, text])));
        }
        await new Promise((reported) => {
          const step = () => done.length >= wait && reported();
          step();
          all.forEach((p) => p.then(step));
        });
        return [...done];`,
        round,
        round % 5,
      );
      for (const pid of processTree(app.pid)) {
        try {
          process.kill(pid, "SIGKILL");
        } catch {
          // already gone
        }
      }
      for (const [k, t] of burst) reported.set(k, t);
      await within(app.exited, 5000);
    } finally {
      await app.close();
    }
  }
  const app = await startProgram({ home, name: "records-kill-last" });
  try {
    await app.waitForShell("main");
    for (const [key, text] of reported) assert.equal(await read(app, key), text, `${key} was reported saved`);
  } finally {
    await endProgram(app);
  }
});

test("a records file that another program holds refuses the save, and takes it once let go", async () => {
  const home = newHome();
  const app = await startProgram({ home, name: "records-locked" });
  try {
    await app.waitForShell("main");
    assert.equal(await write(app, "sw-locked", "之前"), "ok");
    const holder = spawn("sqlite3", [recordsFile(home)], { stdio: ["pipe", "pipe", "inherit"] });
    const held = new Promise((ok) => holder.stdout.on("data", (d) => String(d).includes("held") && ok()));
    holder.stdin.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
    await held;
    const refused = await write(app, "sw-locked", "被占用时");
    assert.equal(refused.code, "locked", JSON.stringify(refused));
    assert.match(refused.message, /locked/);
    assert.equal(await read(app, "sw-locked"), "之前", "the page holds what the disk holds");
    holder.stdin.end("ROLLBACK;\n");
    await new Promise((ok) => holder.once("exit", ok));
    assert.equal(await write(app, "sw-locked", "之后"), "ok");
    assert.equal(onDisk(home, "sw-locked"), "之后");
  } finally {
    await endProgram(app);
  }
});

test("both windows saving at once lose nothing", async () => {
  const home = newHome();
  const app = await startProgram({ home, name: "records-both" });
  const burst = `const [who] = args;
    window.__burst = Promise.all(Array.from({ length: 60 }, (_, i) =>
      window.__SW__.storage.write("sw-" + who + "-" + (i % 6), who + " 第 " + i + " 次").then(() => "ok", (e) => e.code)));
    return true;`;
  try {
    await app.waitForShell("floating");
    await app.run(burst, "floating");
    await app.use("main");
    await app.run(burst, "main");
    assert.ok((await app.run(`return await window.__burst;`)).every((r) => r === "ok"));
    await app.use("floating");
    assert.ok((await app.run(`return await window.__burst;`)).every((r) => r === "ok"));
    for (const label of ["floating", "main"]) {
      await app.use(label);
      for (const who of ["main", "floating"])
        for (let k = 0; k < 6; k++) assert.equal(await read(app, `sw-${who}-${k}`), `${who} 第 ${54 + k} 次`, label);
    }
  } finally {
    await endProgram(app);
  }
  for (const who of ["main", "floating"])
    for (let k = 0; k < 6; k++) assert.equal(onDisk(home, `sw-${who}-${k}`), `${who} 第 ${54 + k} 次`);
});

test("a long list changed in its middle by both windows at once ends the same in both and on disk", async () => {
  const home = newHome();
  const app = await startProgram({ home, name: "records-both-long" });
  // Each window inserts its marks at spread places of the text it holds, its
  // own unanswered writes included, twenty times without waiting.
  const edits = `const [who] = args;
    window.__edits = Promise.all(Array.from({ length: 20 }, (_, i) => {
      const now = localStorage.getItem("sw-long");
      const at = now.indexOf("},{", Math.floor((now.length * ((i * 7) % 20)) / 20)) + 2;
      return window.__SW__.storage.write("sw-long", now.slice(0, at) + '{"' + who + '":' + i + "}," + now.slice(at))
        .then(() => "ok", (e) => e.code);
    }));
    return true;`;
  try {
    await app.waitForShell("floating");
    const list = JSON.stringify(typicalEntries(300));
    assert.equal(await write(app, "sw-long", list), "ok");
    await app.use("main");
    await waitFor("the list in main", async () => (await read(app, "sw-long")) === list);
    await app.run(edits, "main");
    await app.use("floating");
    await app.run(edits, "floating");
    assert.ok((await app.run(`return await window.__edits;`)).every((r) => r === "ok"));
    await app.use("main");
    assert.ok((await app.run(`return await window.__edits;`)).every((r) => r === "ok"));
    const stored = onDisk(home, "sw-long");
    const entries = JSON.parse(stored);
    // The last writer's twenty marks at least, on a list that reads whole.
    assert.ok(entries.length >= 300 + 20, `${entries.length} records`);
    for (const label of ["main", "floating"]) {
      await app.use(label);
      await waitFor(`the stored list in ${label}`, async () => (await read(app, "sw-long")) === stored);
    }
    await endProgram(app);
    const again = await startProgram({ home, name: "records-both-long-again" });
    try {
      await again.waitForShell("main");
      assert.equal(await read(again, "sw-long"), stored);
    } finally {
      await endProgram(again);
    }
  } finally {
    await endProgram(app);
  }
});

test("a heavy user's 50,000 entries are saved and come back after a restart", async () => {
  const home = newHome();
  const entries = JSON.stringify(typicalEntries(50000));
  let app = await startProgram({ home, name: "records-large" });
  try {
    await app.waitForShell("main");
    const CHUNK = 4_000_000;
    await app.run(`window.__big = [];`);
    for (let at = 0; at < entries.length; at += CHUNK)
      await app.run(`window.__big.push(args[0]);`, entries.slice(at, at + CHUNK));
    assert.equal(
      await app.run(`const text = window.__big.join(""); window.__big = null;
        return await window.__SW__.storage.write("sw-entries", text).then(() => "ok", (e) => e);`),
      "ok",
    );
  } finally {
    await endProgram(app);
  }
  app = await startProgram({ home, name: "records-large-again" });
  try {
    // The page takes its time over 35 million characters of entries before the second window loads.
    await waitFor(
      "both pages of the large profile",
      () =>
        app.waitForShell("main").then(
          () => true,
          () => false,
        ),
      { timeout: 180000 },
    );
    const back = await app.run(`const t = localStorage.getItem("sw-entries");
      return { length: t.length, head: t.slice(0, 2000), tail: t.slice(-2000), count: JSON.parse(t).length };`);
    assert.equal(back.length, entries.length);
    assert.equal(back.head, entries.slice(0, 2000));
    assert.equal(back.tail, entries.slice(-2000));
    assert.equal(back.count, 50000);
  } finally {
    await endProgram(app);
  }
});
