// Entry views benchmark in Chromium: with 10,000 stored entries over 200 tags,
// the time from choosing a view to its first paint and to the paint of its full
// render (the last change to the page that the choice brings, with nothing
// scrolled), and from a keystroke in the global search to the paint of the
// updated result list.
//   SW_DIST=<built front end> node bench/views/run.mjs [--rounds N]
// Builds the front end into SW_DIST first when nothing is built there.
// Goals (medians): every view's first paint under 100 ms and its full render
// under 300 ms, every search keystroke under 50 ms; exits non-zero when a goal
// is missed.
import { resolve } from "node:path";
import { launch, newPage, serve } from "../../tests/pages/harness.mjs";
import { ensureWeb } from "../../tools/web-build.mjs";
import { makeTags } from "../history/data.mjs";

const dist = resolve(process.env.SW_DIST ?? "build/dist");
const argRounds = process.argv.indexOf("--rounds");
const ROUNDS = argRounds > 0 ? Number(process.argv[argRounds + 1]) : 9;
const VIEW_GOAL_MS = 100;
const FULL_GOAL_MS = 300;
// The full render counts as done once the page has not changed for this long.
const QUIET_MS = 600;
const KEY_GOAL_MS = 50;

ensureWeb(dist);

// ---- data -------------------------------------------------------------------

// Wednesday noon in Shanghai; the entries spread over the 100 days before it.
const NOW = new Date("2026-07-29T12:00:00+08:00");
const TIMEZONE = "Asia/Shanghai";
const ENTRY_COUNT = 10_000;
const TAG_COUNT = 200;

let seed = 20260729;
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
  "会议纪要已发出",
  "review the vendor quote",
  "budget follow-up",
  "weekly sync",
];
const CATEGORIES = ["progress", "plan", "risk"];

function dateBefore(days) {
  const d = new Date(Date.UTC(2026, 6, 29 - days));
  return d.toISOString().slice(0, 10);
}

function buildData() {
  const { categories, tags } = makeTags(TAG_COUNT);
  const entries = [];
  for (let i = 0; i < ENTRY_COUNT; i++) {
    const words = Array.from({ length: 2 + Math.floor(rand() * 4) }, () => pick(PHRASES));
    const n = Math.floor(rand() * 3);
    const tagIds = [...new Set(Array.from({ length: n }, () => pick(tags).id))];
    const createdAt = NOW.getTime() - i * 60_000;
    const e = {
      id: `bench-${i}`,
      content: words.join("，"),
      tags: tagIds,
      category: pick(CATEGORIES),
      progress: Math.floor(rand() * 21) * 5,
      priority: rand() < 0.15 ? "important" : "normal",
      date: dateBefore(Math.floor(rand() * 100)),
      createdAt,
      updatedAt: createdAt,
      order: 0,
    };
    if (rand() < 0.3) e.heading = pick(PHRASES);
    entries.push(e);
  }
  return { "sw-version": "7", "sw-categories": categories, "sw-tags": tags, "sw-entries": entries };
}

// ---- in-page probes -----------------------------------------------------------

// For every click on a nav item and every input event, the time from the
// event's timestamp to the end of the next frame (a task posted from
// requestAnimationFrame runs after that frame has been painted). After a click,
// every later change to the page moves the end of the view's full render
// (window.__full) to the end of the frame that paints it.
const PROBE = `(() => {
  window.__samples = [];
  window.__full = null;
  const whenPainted = (done) => requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => done(performance.now());
    ch.port2.postMessage(0);
  });
  const afterPaint = (t0, kind, label) => whenPainted((t) => window.__samples.push({ kind, label, ms: t - t0 }));
  let viewStart = null;
  new MutationObserver(() => {
    if (viewStart === null) return;
    const t0 = viewStart;
    window.__changed = performance.now();
    whenPainted((t) => { if (viewStart === t0) window.__full = t - t0; });
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  document.addEventListener("click", (e) => {
    const item = e.target instanceof Element ? e.target.closest(".nav-item") : null;
    if (!item) return;
    viewStart = e.timeStamp;
    window.__full = null;
    afterPaint(e.timeStamp, "view", item.textContent.trim());
  }, true);
  document.addEventListener("input", (e) => afterPaint(e.timeStamp, "key", e.target.value), true);
})();`;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (ms) => `${ms.toFixed(1)} ms`;

async function takeSample(page) {
  await page.waitForFunction(() => window.__samples.length > 0);
  return page.evaluate(() => window.__samples.shift());
}

// The view's full render time, once the page has been quiet for QUIET_MS.
async function fullRender(page) {
  await page.waitForFunction(
    (quiet) => window.__full !== null && performance.now() - window.__changed > quiet,
    QUIET_MS,
    { polling: 50 },
  );
  return page.evaluate(() => window.__full);
}

const summary = (times) =>
  `median ${fmt(median(times))}  min ${fmt(Math.min(...times))}  max ${fmt(Math.max(...times))}`;

// ---- run --------------------------------------------------------------------

const server = await serve(dist);
const browser = await launch();
let failed = false;
try {
  const { context, page } = await newPage(browser, { timezoneId: TIMEZONE });
  await page.clock.setFixedTime(NOW);
  await page.goto(server.url + "/");
  await page.evaluate((items) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, JSON.stringify(v));
  }, buildData());
  await context.addInitScript(PROBE);
  await page.reload();
  await page.locator(".page-container").first().waitFor();
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("sw-entries")).length);
  console.log(`entries stored: ${stored}, tags: ${TAG_COUNT}, rounds: ${ROUNDS}`);

  const nav = (name) => page.locator(".nav-item", { hasText: name }).click();
  const VIEWS = [
    ["weekly", "周报总览", ".tbl"],
    ["timeline", "时间线", ".tl-list"],
    ["stats", "数据统计", ".heatmap-g"],
  ];
  console.log("\nview: choosing it in the sidebar -> first paint and full render (from the settings view)");
  for (const [id, label, ready] of VIEWS) {
    const first = [];
    const full = [];
    for (let r = 0; r < ROUNDS; r++) {
      await nav("设置");
      await page.waitForTimeout(50);
      await page.evaluate(() => (window.__samples.length = 0));
      await nav(label);
      const sample = await takeSample(page);
      await page.locator(ready).first().waitFor();
      first.push(sample.ms);
      full.push(await fullRender(page));
    }
    const fok = median(first) < VIEW_GOAL_MS;
    const wok = median(full) < FULL_GOAL_MS;
    failed ||= !fok || !wok;
    const counts = await page.evaluate(
      () =>
        `${document.querySelectorAll(".tl-item").length} cards, ${document.querySelectorAll(".tbl tbody tr").length} rows`,
    );
    console.log(`  ${id.padEnd(9)} first paint  ${summary(first)}  goal < ${VIEW_GOAL_MS} ms ${fok ? "ok" : "MISSED"}`);
    console.log(
      `  ${"".padEnd(9)} full render  ${summary(full)}  goal < ${FULL_GOAL_MS} ms ${wok ? "ok" : "MISSED"}  (${counts})`,
    );
  }

  console.log("\nsearch: keystroke -> paint of the updated result list");
  const QUERIES = ["会议纪要", "项目042", "2026-07", "review"];
  const keyTimes = [];
  for (const q of QUERIES) {
    await page.locator(".tb-srch").click();
    const input = page.getByPlaceholder("搜索工作记录、标签或日期...");
    await input.waitFor();
    await page.waitForFunction(() => document.activeElement?.classList.contains("search-input"));
    await page.evaluate(() => (window.__samples.length = 0));
    const line = [];
    for (const ch of q) {
      await page.keyboard.type(ch);
      const sample = await takeSample(page);
      const count = await page.locator(".search-count").textContent();
      keyTimes.push(sample.ms);
      line.push(`${JSON.stringify(sample.label)} ${fmt(sample.ms)} (${count})`);
    }
    console.log(`  ${line.join(", ")}`);
    await page.keyboard.press("Escape");
    await page.locator(".search-layer").waitFor({ state: "detached" });
  }
  const km = median(keyTimes);
  const kok = km < KEY_GOAL_MS;
  failed ||= !kok;
  console.log(
    `  keystroke median ${fmt(km)}  max ${fmt(Math.max(...keyTimes))}  goal < ${KEY_GOAL_MS} ms ${kok ? "ok" : "MISSED"}`,
  );
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
process.exit(failed ? 1 : 0);
