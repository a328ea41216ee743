// Record store benchmark: the cost of the store's work on large entry lists,
// each beside one plain pass over the same list as its limit.
//   node bench/store/run.mjs [--quick]
// Exits non-zero when a goal is missed: at 10,000 entries every figure under
// 16 ms and within 3x its limit; the 100,000 figure at most 12x the 10,000 one.
import { fileURLToPath } from "node:url";
import { dirname, resolve } from "node:path";
import { spawnSync } from "node:child_process";
import { runnerImport } from "vite";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const quick = process.argv.includes("--quick");
const SIZES = [1000, 10000, 100000];
const sizeArg = process.argv.find((a) => a.startsWith("--size="));

// The store writes through localStorage; an in-memory one keeps the text like the real one.
class MemoryStorage {
  #map = new Map();
  get length() {
    return this.#map.size;
  }
  key(i) {
    return [...this.#map.keys()][i] ?? null;
  }
  getItem(k) {
    return this.#map.has(k) ? this.#map.get(k) : null;
  }
  // A real storage copies the text; reading one character makes V8 flatten a
  // text that was put together from pieces, which is that copy.
  setItem(k, v) {
    const text = String(v);
    text.charCodeAt(text.length >> 1);
    this.#map.set(k, text);
  }
  removeItem(k) {
    this.#map.delete(k);
  }
  clear() {
    this.#map.clear();
  }
}

async function loadStore() {
  const { module } = await runnerImport(resolve(root, "bench/store/modules.ts"), {
    configFile: false,
    logLevel: "error",
    root,
  });
  return module;
}

// ---- data -------------------------------------------------------------------

let seed = 12345;
const rand = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x80000000;
const pick = (list) => list[Math.floor(rand() * list.length)];

const PHRASES = [
  "完成了月度盘点",
  "安排管理层周会",
  "整理来访登记",
  "跟进合同扫描归档",
  "协调网络升级",
  "起草报销制度修订稿",
  "收集供应商评估表",
  "确认团建场地",
  "准备证照年检材料",
  "统计耗材领用",
  "meeting notes",
  "budget review",
  "weekly report",
  "vendor call",
];
const COLORS = ["#ef4444", "#f97316", "#6366f1", "#10b981", "#ec4899", "#06b6d4", "#8b5cf6", "#f59e0b"];

function makeTags(n) {
  return Array.from({ length: n }, (_, i) => ({
    id: `tag-${i}`,
    name: `标签${i} tag${i}`,
    color: pick(COLORS),
    categoryId: `cat-${1 + (i % 4)}`,
    createdAt: i,
    updatedAt: i,
  }));
}

// Spread over the last two years, newest added first as the store keeps them;
// a fifth are dated a few days away from the day they were written.
function makeEntries(n, tags, { todayString, addDays }) {
  const today = todayString();
  const now = Date.now();
  const span = 730;
  return Array.from({ length: n }, (_, i) => {
    const daysBack = Math.floor((i / n) * span);
    const shift = rand() < 0.2 ? Math.floor(rand() * 15) - 7 : 0;
    let content = "";
    while (content.length < 90) content += pick(PHRASES) + "，";
    const tagCount = 1 + Math.floor(rand() * 3);
    const createdAt = now - Math.floor((i / n) * span * 86400000) - i;
    return {
      id: `e-${i}`,
      content,
      ...(rand() < 0.5 ? { heading: pick(PHRASES) } : {}),
      tags: Array.from({ length: tagCount }, () => pick(tags).id),
      category: pick(["progress", "progress", "plan", "risk"]),
      progress: Math.floor(rand() * 101),
      priority: rand() < 0.2 ? "important" : "normal",
      ...(rand() < 0.1 ? { dueDate: addDays(today, Math.floor(rand() * 30)) } : {}),
      date: addDays(today, -daysBack + shift),
      createdAt,
      updatedAt: createdAt,
      order: 0,
    };
  });
}

// ---- timing -----------------------------------------------------------------

function median(fn, runs) {
  for (let i = 0; i < Math.max(5, runs >> 1); i++) fn(runs + i);
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    fn(i);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

// The same for work that ends when storage has answered (a record action):
// the time to that answer, which in a page without the shell is all main-thread work.
async function medianAsync(fn, runs) {
  for (let i = 0; i < Math.max(5, runs >> 1); i++) await fn(runs + i);
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    await fn(i);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

let sink = 0;

async function measureSize(size) {
  globalThis.localStorage = new MemoryStorage();
  const {
    useAppStore,
    selectFilteredEntries,
    selectSearchResults,
    cancelScheduledPush,
    computeWeekStats,
    buildReportData,
    formatReportInput,
    todayString,
    addDays,
    weekRange,
  } = await loadStore();
  const rows = [];
  const record = (name, _size, ms, limit) => rows.push([name, ms, limit]);
  const runs = quick ? 7 : size >= 100000 ? 31 : 61;
  const tags = makeTags(200);
  const base = makeEntries(size, tags, { todayString, addDays });
  const reset = () => {
    cancelScheduledPush();
    globalThis.localStorage.clear();
    useAppStore.setState({ entries: base, tags, selectedTagId: null, selectedDateRange: null, searchQuery: "" });
  };
  reset();
  const today = todayString();
  const week = weekRange(today);
  const month = { start: addDays(today, -30), end: today };

  // addEntry, whole-list write included; the limit is the write's JSON.stringify.
  const addMs = await medianAsync(async (i) => {
    await useAppStore.getState().addEntry(`新条目 ${i}`, [tags[i % 200].id], "progress");
    cancelScheduledPush();
  }, runs);
  const writeLimit = median(() => {
    sink += JSON.stringify(useAppStore.getState().entries).length;
  }, runs);
  record("addEntry", size, addMs, writeLimit);
  reset();

  // Selectors computed afresh: the tag filter changes between runs.
  selectFilteredEntries(useAppStore.getState());
  const filterMs = median((i) => {
    const s = { ...useAppStore.getState(), selectedTagId: tags[i % 200].id };
    sink += selectFilteredEntries(s).length;
  }, runs);
  const filterLimit = median((i) => {
    const id = tags[i % 200].id;
    sink += base.filter((e) => e.tags.includes(id)).length;
  }, runs);
  record("selectFilteredEntries (tag filter)", size, filterMs, filterLimit);

  const rangeMs = median((i) => {
    const s = {
      ...useAppStore.getState(),
      selectedTagId: null,
      selectedDateRange: weekRange(addDays(today, -7 * (i % 50))),
    };
    sink += selectFilteredEntries(s).length;
  }, runs);
  const rangeLimit = median((i) => {
    const r = weekRange(addDays(today, -7 * (i % 50)));
    sink += base.filter((e) => e.date >= r.start && e.date <= r.end).length;
  }, runs);
  record("selectFilteredEntries (week range)", size, rangeMs, rangeLimit);

  // After an edit the order is mended, not sorted again.
  const afterAddMs = await medianAsync(async (i) => {
    await useAppStore.getState().addEntry(`新条目 ${i}`, [], "plan");
    cancelScheduledPush();
    sink += selectFilteredEntries(useAppStore.getState()).length;
  }, runs);
  const afterAddLimit = median(() => {
    const list = useAppStore.getState().entries;
    sink += JSON.stringify(list).length + list.filter((e) => e.progress >= 0).length;
  }, runs);
  record("addEntry + selectFilteredEntries", size, afterAddMs, afterAddLimit);
  reset();

  // With a tag filter and a range set, an edit costs the mended order and one pass.
  useAppStore.setState({ selectedTagId: tags[7].id, selectedDateRange: month });
  const editFilteredMs = await medianAsync(async (i) => {
    const s = useAppStore.getState();
    await s.setEntryProgress(s.entries[(i * 7919) % s.entries.length].id, i % 101);
    sink += selectFilteredEntries(useAppStore.getState()).length;
  }, runs);
  const editFilteredLimit = median(() => {
    const list = useAppStore.getState().entries;
    sink += JSON.stringify(list).length + list.filter((e) => e.tags.includes(tags[7].id)).length;
  }, runs);
  record("setEntryProgress + filtered (tag, range)", size, editFilteredMs, editFilteredLimit);
  reset();

  // The first search after an edit builds the search texts of the edited list.
  const firstSearchMs = await medianAsync(async (i) => {
    const s = useAppStore.getState();
    await s.updateEntry(s.entries[(i * 7919) % s.entries.length].id, { content: `改过 ${i}` });
    cancelScheduledPush();
    sink += selectSearchResults({ ...useAppStore.getState(), searchQuery: "mee" }).length;
  }, runs);
  const firstSearchLimit = median(() => {
    const list = useAppStore.getState().entries;
    sink += JSON.stringify(list).length + list.filter((e) => e.content.includes("mee")).length;
  }, runs);
  record("updateEntry + selectSearchResults", size, firstSearchMs, firstSearchLimit);
  reset();

  const queries = ["mee", "bud", "wee", "ven", "rep", "tag", "not", "rev"];
  const searchState = useAppStore.getState();
  selectSearchResults({ ...searchState, searchQuery: "xyz" });
  const searchMs = median((i) => {
    sink += selectSearchResults({ ...searchState, searchQuery: queries[i % queries.length] }).length;
  }, runs);
  const searchLimit = median((i) => {
    const q = queries[i % queries.length];
    sink += base.filter((e) => e.content.includes(q)).length;
  }, runs);
  record("selectSearchResults (3 letters)", size, searchMs, searchLimit);

  const dateFilter = (r) => () => {
    sink += base.filter((e) => e.date >= r.start && e.date <= r.end).length;
  };
  const statsMs = median(() => {
    sink += computeWeekStats(base, tags).totalEntries;
  }, runs);
  record("computeWeekStats", size, statsMs, median(dateFilter(week), runs));

  const reportMs = median(() => {
    sink += buildReportData(base, tags, month.start, month.end).dailyBreakdown.length;
  }, runs);
  record("buildReportData (month)", size, reportMs, median(dateFilter(month), runs));

  const data = buildReportData(base, tags, month.start, month.end);
  const tagMap = new Map(tags.map((t) => [t.id, t]));
  const monthEntries = [...data.progressEntries, ...data.riskEntries, ...data.planEntries];
  // The plain pass that turns the same entries into text.
  const textLimit = median(() => {
    sink += JSON.stringify(monthEntries).length;
  }, runs);
  for (const template of ["standard", "brief", "project", "executive"]) {
    const ms = median(() => {
      sink += formatReportInput(data, tagMap, template).length;
    }, runs);
    record(`formatReportInput (${template})`, size, ms, textLimit);
  }
  if (sink === 0) throw new Error("nothing was measured");
  return rows;
}

// ---- report -----------------------------------------------------------------

function report(results) {
  const fmt = (ms) => (ms < 1 ? ms.toFixed(3) : ms.toFixed(2)).padStart(8);
  let failed = 0;
  console.log("Record store benchmark (median ms; limit = one plain pass over the same list)");
  console.log("goals at 10,000: under 16 ms and within 3x the limit; 100,000 at most 12x the 10,000 figure\n");
  console.log(
    `${"figure".padEnd(42)}${"entries".padStart(8)}${"ms".padStart(9)}${"limit".padStart(9)}${"x limit".padStart(9)}  goal`,
  );
  for (const [name, bySize] of results) {
    const at10 = bySize.get(10000);
    for (const size of SIZES) {
      const { ms, limit } = bySize.get(size);
      const ratio = ms / limit;
      const checks = [];
      if (size === 10000) {
        checks.push(ms < 16 ? "<16ms ok" : "<16ms MISSED");
        checks.push(ratio <= 3 ? "<=3x ok" : "<=3x MISSED");
      }
      if (size === 100000) {
        const growth = ms / at10.ms;
        const limitGrowth = limit / at10.limit;
        checks.push(
          `${growth <= 12 ? `growth ${growth.toFixed(1)}x ok` : `growth ${growth.toFixed(1)}x MISSED (<=12x)`} (limit ${limitGrowth.toFixed(1)}x)`,
        );
      }
      failed += checks.filter((c) => c.includes("MISSED")).length;
      console.log(
        `${name.padEnd(42)}${String(size).padStart(8)} ${fmt(ms)} ${fmt(limit)} ${ratio.toFixed(2).padStart(8)}  ${checks.join(", ")}`,
      );
    }
  }
  console.log(failed ? `\n${failed} goal(s) missed` : "\nall goals met");
  process.exit(failed ? 1 : 0);
}

// Each size is measured in a process of its own, so one size's garbage and
// heap growth do not weigh on the next.
if (!sizeArg) {
  const results = new Map();
  for (const size of SIZES) {
    const child = spawnSync(
      process.execPath,
      [fileURLToPath(import.meta.url), `--size=${size}`, ...(quick ? ["--quick"] : [])],
      { encoding: "utf8", maxBuffer: 1 << 24 },
    );
    if (child.status !== 0) {
      process.stderr.write(child.stderr);
      process.exit(2);
    }
    for (const [name, ms, limit] of JSON.parse(child.stdout)) {
      if (!results.has(name)) results.set(name, new Map());
      results.get(name).set(size, { ms, limit });
    }
  }
  report(results);
} else {
  const rows = await measureSize(Number(sizeArg.slice("--size=".length)));
  process.stdout.write(JSON.stringify(rows));
}
