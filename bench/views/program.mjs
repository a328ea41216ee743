// The entry views in the real program (WebKitGTK, driven through its WebDriver)
// with 1,000, 4,000 and 20,000 typical entries (bench/history/data.mjs), and
// the figures that must not grow with them, each within 1.3x its time at
// 1,000 entries (fastest of the rounds, which alternate between the sizes):
//   - choosing 周报总览, 时间线 and 数据统计 in the sidebar -> the view's full
//     render painted (the last change to the page that the choice brings),
//     each time right after the entry list changed, so nothing derived from
//     it is at hand yet;
//   - the report of this week: range change -> preview painted;
//   - a search keystroke -> result list painted, also the worst under 100 ms;
//   - a tag chosen in the sidebar's tag tree and cleared again, in the
//     timeline -> its full render painted.
// WebKit's local storage holds no more than about 3,000 such entries, so the
// page's storage object is replaced by one that keeps the entry list in memory
// and the list reaches the store the way a save of the floating window does:
// through the shell's "entry-submitted" event.
// Run by program.sh. Exits non-zero when a goal is missed.
import { newHome, openMainLayout, reloadAfter, startProgram, waitFor } from "../../tests/window/lib.mjs";
import { TODAY, makeTags, typicalEntries } from "../history/data.mjs";

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const ROUNDS = Number(arg("--rounds", 5));
const SIZES = [1000, 4000, 20000];
const RATIO_GOAL = 1.3;
const KEY_WORST_GOAL_MS = 100;
// A view's render counts as done once the page has not changed for this long.
const QUIET_MS = 500;

// The entries are dated back from data.mjs's day; the program runs on the
// machine's clock, so they move by whole weeks to end in the current week.
const dayNumber = (date) => {
  const [y, m, d] = date.split("-").map(Number);
  return Date.UTC(y, m - 1, d) / 86_400_000;
};
const dateOf = (n) => new Date(n * 86_400_000).toISOString().slice(0, 10);
const mondayOf = (n) => n - ((new Date(n * 86_400_000).getUTCDay() + 6) % 7);
const now = new Date();
const localToday = dayNumber(
  `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`,
);
const SHIFT_DAYS = mondayOf(localToday) - mondayOf(dayNumber(TODAY));
const WEEK_START = dateOf(mondayOf(localToday));
const shifted = (e) => ({
  ...e,
  date: dateOf(dayNumber(e.date) + SHIFT_DAYS),
  createdAt: e.createdAt + SHIFT_DAYS * 86_400_000,
  updatedAt: e.updatedAt + SHIFT_DAYS * 86_400_000,
});

const rows = [];
const ms = (v) => `${v.toFixed(1)} ms`;
function figure(name, value, goal, ok) {
  rows.push(ok);
  console.log(`  ${name.padEnd(56)} ${value.padStart(22)}   goal ${goal} ${ok ? "ok" : "MISSED"}`);
}
const info = (name, value) => console.log(`  ${name.padEnd(56)} ${value.padStart(22)}`);

// In the page: a storage object that keeps "sw-entries" in memory and leaves
// every other key to WebKit's, and the timing helpers.
const INSTALL = `
  if (!window.__bench) {
    const real = window.localStorage;
    const memory = new Map();
    const own = (k) => k === "sw-entries";
    const storage = {
      reads: 0,
      getItem: (k) => (own(k) ? (storage.reads++, memory.has(k) ? memory.get(k) : null) : real.getItem(k)),
      setItem: (k, v) => (own(k) ? void memory.set(k, String(v)) : real.setItem(k, v)),
      removeItem: (k) => (own(k) ? void memory.delete(k) : real.removeItem(k)),
      key: (i) => real.key(i),
      clear: () => { memory.clear(); real.clear(); },
      get length() { return real.length; },
    };
    Object.defineProperty(window, "localStorage", { configurable: true, get: () => storage });
    const painted = () => new Promise((done) => requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => done(performance.now());
      ch.port2.postMessage(0);
    }));
    const idle = (t) => new Promise((ok) => setTimeout(ok, t));
    // From the action to the paint of the last change it brought.
    const full = async (action, quiet) => {
      let seq = 0, last = null, changed = performance.now();
      const obs = new MutationObserver(() => {
        const mark = ++seq;
        changed = performance.now();
        painted().then((t) => { if (mark === seq) last = t; });
      });
      obs.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
      const t0 = performance.now();
      action();
      const first = await painted();
      while (performance.now() - changed < quiet || (seq > 0 && last === null)) await idle(50);
      obs.disconnect();
      return (last ?? first) - t0;
    };
    const nav = (label) =>
      [...document.querySelectorAll(".nav-item")].find((n) => n.querySelector(".nav-label")?.textContent === label);
    window.__bench = { entries: [], storage, painted, full, nav, idle };
  }
  return true;`;

const app = await startProgram({ home: newHome(), name: "bench-views" });
try {
  await openMainLayout(app);
  // A busy machine can hold one measurement for longer than the driver's default.
  await app.wd("POST", "/timeouts", { script: 300_000 });
  const { tags, categories } = makeTags();
  await reloadAfter(
    app,
    `localStorage.setItem("sw-tags", ${JSON.stringify(JSON.stringify(tags))});
     localStorage.setItem("sw-categories", ${JSON.stringify(JSON.stringify(categories))});
     localStorage.setItem("sw-version", "7"); localStorage.setItem("sw-entries", "[]");`,
  );
  await app.run(INSTALL);

  // The entries go over in parts: one message of 20 M characters is slow to
  // carry. The page keeps the stored text of each size, and nothing else, so
  // the bench adds as little as it can to the heap the program collects.
  const all = typicalEntries(SIZES[SIZES.length - 1]).map(shifted);
  for (let i = 0; i < all.length; i += 2000)
    await app.run(`window.__bench.entries.push(...args[0]); return null;`, all.slice(i, i + 2000));
  await app.run(
    `const b = window.__bench;
     b.texts = new Map(args[0].map((n) => [n, JSON.stringify(b.entries.slice(0, n))]));
     b.entries = [];
     return null;`,
    SIZES,
  );

  // The tag of most entries this week, for the tag filter.
  const weekStart = WEEK_START;
  const tally = new Map();
  for (const e of all) if (e.date >= weekStart) for (const t of e.tags) tally.set(t, (tally.get(t) ?? 0) + 1);
  const filterTag = tags.find((t) => t.id === [...tally].sort((a, b) => b[1] - a[1])[0][0]);

  // Puts the newest `size` entries in the store as a new list.
  const load = (size) =>
    app.run(
      `const b = window.__bench;
       b.storage.setItem("sw-entries", b.texts.get(args[0]));
       const reads = b.storage.reads;
       // The shell's event as the page receives it. The page's subscription
       // may still wait for the shell's answer, which a later message to the
       // shell brings along: until the page reads, ask the shell and again.
       const t0 = performance.now();
       while (b.storage.reads === reads) {
         if (performance.now() - t0 > 120_000) return "the page never read the entries";
         window.__SW__.__dispatch("entry-submitted", null);
         if (b.storage.reads !== reads) break;
         await window.__SW__.core.invoke("storage_status").catch(() => null);
         await b.idle(100);
       }
       await b.painted();
       await b.idle(args[1]);
       return null;`,
      size,
      QUIET_MS,
    );
  // "总记录数" of the statistics view.
  const total = () =>
    app.run(
      `return [...document.querySelectorAll(".stat-card")].find((c) => c.querySelector(".stat-lbl")?.textContent === "总记录数")?.querySelector(".stat-val")?.textContent;`,
    );

  const choose = (label) =>
    app.run(
      `const b = window.__bench; b.nav(args[0]).click(); await b.painted(); await b.idle(args[1]); return null;`,
      label,
      QUIET_MS,
    );
  const viewRender = (label) =>
    app.run(`const b = window.__bench; return b.full(() => b.nav(args[0]).click(), args[1]);`, label, QUIET_MS);

  const reportRange = () =>
    app.run(`const b = window.__bench;
      const chip = (label) => [...document.querySelectorAll("button")].find((x) => x.textContent === label);
      const loaded = () => new Promise((ok) =>
        document.querySelector('iframe[title="周报预览"]').addEventListener("load", ok, { once: true }));
      let wait = loaded();
      chip("上周").click();
      await wait;
      await b.painted();
      wait = loaded();
      const t0 = performance.now();
      chip("本周").click();
      await wait;
      return (await b.painted()) - t0;`);

  const QUERIES = ["会议纪要", "项目042", "2026-07", "review"];
  const searchKeys = () =>
    app.run(
      `const b = window.__bench;
      const out = [];
      for (const q of args[0]) {
        document.querySelector(".tb-srch").click();
        await b.painted();
        while (!document.activeElement?.classList.contains("search-input")) await b.idle(20);
        const input = document.querySelector(".search-input");
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        for (let i = 1; i <= q.length; i++) {
          const t0 = performance.now();
          set.call(input, q.slice(0, i));
          input.dispatchEvent(new Event("input", { bubbles: true }));
          out.push((await b.painted()) - t0);
        }
        input.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
        while (document.querySelector(".search-layer")) await b.idle(20);
      }
      return out;`,
      QUERIES,
    );

  const tagFilter = (tagId) =>
    app.run(
      `const b = window.__bench;
      const row = () => document.querySelector('[data-row="tag:' + args[0] + '"]');
      const on = await b.full(() => row().click(), args[1]);
      const off = await b.full(() => row().click(), args[1]);
      return { on, off };`,
      tagId,
      QUIET_MS,
    );

  const FIGURES = ["weekly", "timeline", "stats", "report", "tag on", "tag off"];
  const times = new Map(SIZES.map((s) => [s, { keys: [], ...Object.fromEntries(FIGURES.map((f) => [f, []])) }]));
  console.log(
    `the program, ${tags.length} tags, rounds: ${ROUNDS}; this week from ${weekStart}, tag filter ${filterTag.name}`,
  );
  for (let r = 0; r < ROUNDS; r++) {
    for (const size of SIZES) {
      const t = times.get(size);
      for (const [key, label] of [
        ["weekly", "周报总览"],
        ["timeline", "时间线"],
        ["stats", "数据统计"],
      ]) {
        await choose("设置");
        const failed = await load(size);
        if (failed) throw new Error(failed);
        t[key].push(await viewRender(label));
        if (r === 0 && key === "stats" && (await total()) !== String(size))
          throw new Error(`the store holds ${await total()} entries, not ${size}`);
      }
      await choose("生成周报");
      await waitFor("the report preview", () =>
        app.run(`return !!document.querySelector('iframe[title="周报预览"]');`),
      );
      t.report.push(await reportRange());
      t.keys.push(...(await searchKeys()));
      await choose("时间线");
      const { on, off } = await tagFilter(filterTag.id);
      t["tag on"].push(on);
      t["tag off"].push(off);
      console.log(`  round ${r + 1}: ${size.toLocaleString("en")} entries measured`);
    }
  }

  const fastest = (xs) => Math.min(...xs);
  const NAMES = {
    weekly: "周报总览 chosen -> full render",
    timeline: "时间线 chosen -> full render",
    stats: "数据统计 chosen (first visit) -> full render",
    report: "report of this week: range change -> preview",
    "tag on": "tag filter on (timeline) -> full render",
    "tag off": "tag filter off (timeline) -> full render",
  };
  const base = times.get(SIZES[0]);
  for (const key of [...FIGURES, "keys"]) {
    const name = key === "keys" ? "search keystroke -> results painted" : NAMES[key];
    console.log(`\n${name}`);
    const b = key === "keys" ? fastest(base.keys.slice(0, QUERIES.join("").length)) : fastest(base[key]);
    for (const size of SIZES) {
      const list = times.get(size)[key];
      if (key === "keys") {
        // Per keystroke position, the fastest of the rounds; the figure is the slowest position.
        const per = QUERIES.join("").length;
        const best = Array.from({ length: per }, (_, i) => fastest(list.filter((_, j) => j % per === i)));
        const worst = Math.max(...best);
        let at = 0;
        info(
          `${size.toLocaleString("en")} entries, by keystroke`,
          QUERIES.map((q) =>
            best
              .slice(at, (at += q.length))
              .map((v) => v.toFixed(0))
              .join(" "),
          ).join(" | "),
        );
        const baseWorst = Math.max(
          ...Array.from({ length: per }, (_, i) => fastest(base.keys.filter((_, j) => j % per === i))),
        );
        figure(
          `${size.toLocaleString("en")} entries: worst keystroke`,
          ms(worst),
          `< ${KEY_WORST_GOAL_MS} ms`,
          worst < KEY_WORST_GOAL_MS,
        );
        if (size !== SIZES[0])
          figure(
            `${size.toLocaleString("en")} entries: worst keystroke x the 1,000 one`,
            `${(worst / baseWorst).toFixed(2)}x`,
            `<= ${RATIO_GOAL}x`,
            worst <= RATIO_GOAL * baseWorst,
          );
        continue;
      }
      const f = fastest(list);
      if (size === SIZES[0]) info(`1,000 entries, fastest`, ms(f));
      else
        figure(
          `${size.toLocaleString("en")} entries: x the 1,000 time (${ms(f)})`,
          `${(f / b).toFixed(2)}x`,
          `<= ${RATIO_GOAL}x`,
          f <= RATIO_GOAL * b,
        );
    }
  }
} finally {
  await app.close();
}
const missed = rows.filter((ok) => !ok).length;
console.log(missed ? `\n${missed} goal(s) missed` : "\nall goals met");
process.exit(missed ? 1 : 0);
