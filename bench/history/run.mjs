// Years of data in Chromium: a heavy user's history (bench/history/data.mjs)
// at 1,000 and 4,000 entries and at the most that the program's storage holds,
// and the figures that must not grow with it, each beside its goal:
//   - the rule-based report of this week: range change -> preview painted,
//     within 1.2x its time at 1,000 entries;
//   - a search keystroke -> result list painted, worst of 20 under 100 ms;
//   - a progress slider drag 5% -> 100%: one write of the entries, every step
//     painted within 100 ms;
//   - the Gantt chart with 1,000 tasks -> first paint within 1.5x of 50 tasks;
//   - exports: this week's PDF and PNG and the Gantt PDF of 1,000 tasks within
//     5x this week's .doc, a month's and a quarter's PDF and a quarter's PNG
//     finish (or the page says why, which counts as missed), and no task of
//     the page runs over 200 ms while any export runs.
// Times compared across sizes are the fastest of the rounds at each size.
//   SW_DIST=<built front end> node bench/history/run.mjs [--rounds N] [--only report,search,slider,gantt,export]
// Builds the front end into SW_DIST first when nothing is built there. Exits
// non-zero when a goal is missed.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { launch, newPage, serve } from "../../tests/pages/harness.mjs";
import { ensureWeb } from "../../tools/web-build.mjs";
import { NOW, TIMEZONE, ganttItems, maxFit, profileItems } from "./data.mjs";

const dist = resolve(process.env.SW_DIST ?? "build/dist");
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const ROUNDS = Number(arg("--rounds", 7));
const ONLY = new Set(arg("--only", "report,search,slider,gantt,export").split(","));
const EXPORT_LIMIT_MS = 600_000;

ensureWeb(dist);

const MAX = maxFit();
const SIZES = [1000, 4000, MAX];

// ---- in-page probes -----------------------------------------------------------

// Long tasks, writes of the entry list, and for every input event the time
// from its timestamp to the end of the next frame (a task posted from
// requestAnimationFrame runs after that frame has been painted).
const PROBE = `(() => {
  window.__long = [];
  try {
    new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__long.push(e.duration); })
      .observe({ type: "longtask", buffered: true });
  } catch {}
  window.__writes = 0;
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (k, v) {
    if (k === "sw-entries") window.__writes++;
    return setItem.call(this, k, v);
  };
  window.__painted = () => new Promise((done) => requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => done(performance.now());
    ch.port2.postMessage(0);
  }));
  window.__inputs = [];
  document.addEventListener("input", (e) => {
    const t0 = e.timeStamp;
    window.__painted().then((t) => window.__inputs.push(t - t0));
  }, true);
})();`;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
// A busy moment of the shared machine only ever adds time: the fastest of the
// rounds, which alternate between the sizes, is the one it left alone.
const fastest = (xs) => Math.min(...xs);
const ms = (v) => `${v.toFixed(1)} ms`;
const rows = [];
function figure(name, value, goal, ok) {
  rows.push({ name, value, goal, ok });
  console.log(`  ${name.padEnd(58)} ${value.padStart(22)}   goal ${goal} ${ok ? "ok" : "MISSED"}`);
}
const info = (name, value) => console.log(`  ${name.padEnd(58)} ${value.padStart(22)}`);

const server = await serve(dist);
const browser = await launch();

async function openProfile(items, view) {
  const { context, page } = await newPage(browser, { timezoneId: TIMEZONE, width: 1440, height: 900 });
  await page.clock.setFixedTime(NOW);
  await page.goto(server.url + "/");
  await page.evaluate((items) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
  }, items);
  await context.addInitScript(PROBE);
  await page.reload();
  await page.locator(".page-container").first().waitFor();
  if (view) await nav(page, view);
  return { context, page };
}

const nav = (page, name) => page.locator(".nav-item", { hasText: name }).click();

// ---- report preview -------------------------------------------------------------

async function reportPreview(page) {
  return page.evaluate(async () => {
    const chip = (label) => [...document.querySelectorAll("button")].find((b) => b.textContent === label);
    const loaded = () =>
      new Promise((ok) =>
        document.querySelector('iframe[title="周报预览"]').addEventListener("load", ok, { once: true }),
      );
    let wait = loaded();
    chip("上周").click();
    await wait;
    await window.__painted();
    wait = loaded();
    const t0 = performance.now();
    chip("本周").click();
    await wait;
    return (await window.__painted()) - t0;
  });
}

async function benchReport() {
  console.log("\nreport of this week: range change -> preview painted (fastest of the rounds)");
  const pages = [];
  for (const size of SIZES) {
    const p = await openProfile(profileItems(size), "生成周报");
    await p.page.locator('iframe[title="周报预览"]').waitFor();
    pages.push({ size, ...p, times: [] });
  }
  // Rounds alternate between the sizes, so a busy moment weighs on all alike.
  for (let r = 0; r < ROUNDS; r++) for (const p of pages) p.times.push(await reportPreview(p.page));
  const base = fastest(pages[0].times);
  for (const p of pages) {
    const m = fastest(p.times);
    const count = await p.page.getByTestId("report-summary").textContent();
    if (p.size === 1000) info(`1,000 entries (${count}), fastest (median)`, `${ms(m)} (${ms(median(p.times))})`);
    else
      figure(
        `${p.size.toLocaleString("en")} entries: x the 1,000 time, fastest`,
        `${ms(m)} = ${(m / base).toFixed(2)}x`,
        "<= 1.20x",
        m / base <= 1.2,
      );
    await p.context.close();
  }
}

// ---- search ------------------------------------------------------------------------

const QUERIES = ["月度盘点", "项目042", "2026-07", "合同归", "会"];

async function benchSearch() {
  console.log("\nsearch: keystroke -> result list painted, 20 keystrokes");
  for (const size of SIZES.slice(1)) {
    const { context, page } = await openProfile(profileItems(size));
    const times = [];
    for (const q of QUERIES) {
      await page.locator(".tb-srch").click();
      await page.waitForFunction(() => document.activeElement?.classList.contains("search-input"));
      await page.evaluate(() => (window.__inputs.length = 0));
      for (const ch of q) {
        await page.keyboard.type(ch);
        await page.waitForFunction(() => window.__inputs.length > 0);
        times.push(await page.evaluate(() => window.__inputs.shift()));
      }
      await page.keyboard.press("Escape");
      await page.locator(".search-layer").waitFor({ state: "detached" });
    }
    const worst = Math.max(...times);
    figure(
      `${size.toLocaleString("en")} entries: worst of ${times.length} (median ${ms(median(times))})`,
      ms(worst),
      "< 100 ms",
      worst < 100,
    );
    await context.close();
  }
}

// ---- progress slider -------------------------------------------------------------

async function benchSlider() {
  console.log("\nprogress slider: drag 5% -> 100% in the timeline's editor");
  for (const size of SIZES.slice(1)) {
    const { context, page } = await openProfile(profileItems(size), "时间线");
    await page.locator(".tl-item").first().getByRole("button", { name: "编辑" }).click();
    const slider = page.getByRole("slider", { name: "进度" });
    const box = await slider.boundingBox();
    const x = (v) => box.x + 7 + ((box.width - 14) * v) / 100;
    const y = box.y + box.height / 2;
    await page.mouse.move(x(5), y);
    await page.evaluate(() => {
      window.__writes = 0;
      window.__inputs.length = 0;
    });
    const t0 = Date.now();
    await page.mouse.down();
    for (let v = 10; v <= 100; v += 5) await page.mouse.move(x(v), y, { steps: 2 });
    await page.mouse.up();
    await page.waitForFunction(() => window.__writes > 0);
    const total = Date.now() - t0;
    await page.evaluate(() => window.__painted());
    const { writes, steps } = await page.evaluate(() => ({ writes: window.__writes, steps: window.__inputs.slice() }));
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("sw-entries"))[0].progress);
    const label = `${size.toLocaleString("en")} entries`;
    figure(
      `${label}: writes of the entries per drag (drag ${total} ms, now ${stored}%)`,
      String(writes),
      "1",
      writes === 1,
    );
    const worst = Math.max(...steps);
    figure(`${label}: worst of ${steps.length} steps painted`, ms(worst), "< 100 ms", worst < 100 && steps.length > 0);
    await context.close();
  }
}

// ---- Gantt ---------------------------------------------------------------------------

async function ganttOpen(page) {
  await nav(page, "设置");
  await page.locator(".gantt-card").waitFor({ state: "detached" });
  return page.evaluate(async () => {
    const item = [...document.querySelectorAll(".nav-item")].find((b) => b.textContent.includes("甘特图"));
    const shown = new Promise((ok) => {
      const seen = () => document.querySelector(".gantt-bar");
      if (seen()) return ok();
      const mo = new MutationObserver(() => {
        if (seen()) {
          mo.disconnect();
          ok();
        }
      });
      mo.observe(document, { subtree: true, childList: true });
    });
    const t0 = performance.now();
    item.click();
    await shown;
    return (await window.__painted()) - t0;
  });
}

async function benchGantt() {
  console.log("\nGantt chart: choosing it -> first paint with its bars (fastest of the rounds)");
  const pages = [];
  for (const tasks of [50, 1000]) {
    const p = await openProfile({ ...profileItems(1000), ...ganttItems(tasks) }, "甘特图");
    await p.page.locator(".gantt-bar").first().waitFor();
    pages.push({ tasks, ...p, times: [] });
  }
  for (let r = 0; r < ROUNDS; r++) for (const p of pages) p.times.push(await ganttOpen(p.page));
  const base = fastest(pages[0].times);
  info("50 tasks, fastest (median)", `${ms(base)} (${ms(median(pages[0].times))})`);
  const m = fastest(pages[1].times);
  const bars = await pages[1].page.locator(".gantt-bar").count();
  figure(
    `1,000 tasks (${bars} bars drawn): x the 50-task time, fastest`,
    `${ms(m)} = ${(m / base).toFixed(2)}x`,
    "<= 1.50x",
    m / base <= 1.5,
  );
  for (const p of pages) await p.context.close();
}

// ---- exports -----------------------------------------------------------------------

// Starts an export with `start` and waits for its file, or for the page to
// say why there is none; the time and the longest task of the page meanwhile.
async function timedDownload(page, start) {
  await page.evaluate(() => (window.__long.length = 0));
  const t0 = Date.now();
  const failed = page
    .locator('[role="alert"]')
    .first()
    .waitFor({ timeout: EXPORT_LIMIT_MS })
    .then(async () => ({ why: await page.locator('[role="alert"]').first().textContent() }));
  const landed = page.waitForEvent("download", { timeout: EXPORT_LIMIT_MS }).then((file) => ({ file }));
  const [outcome] = await Promise.all([Promise.race([landed, failed]), start()]);
  failed.catch(() => {});
  landed.catch(() => {});
  const time = Date.now() - t0;
  const longest = await page.evaluate(() => Math.max(0, ...window.__long));
  if (!outcome.file) return { time, longest, path: null, name: null, why: outcome.why };
  return { time, longest, path: await outcome.file.path(), name: outcome.file.suggestedFilename() };
}

// Whether an export gave its file, and the figure that says so.
const landedFile = (r) => (r.path ? `${r.time} ms` : `none: ${r.why}`);

const pdfPages = (path) => (path ? (readFileSync(path, "latin1").match(/\/Type\s*\/Page[^s]/g) ?? []).length : 0);

async function reportExport(page, label) {
  await page.getByRole("button", { name: "导出周报" }).click();
  const option = page.getByRole("button", { name: new RegExp(label) });
  const result = await timedDownload(page, () => option.click());
  await page.getByRole("button", { name: "关闭" }).click();
  return result;
}

async function setRange(page, start, end) {
  await page.getByRole("button", { name: "自定义" }).click();
  await page.getByLabel("开始日期").fill(start);
  await page.getByLabel("结束日期").fill(end);
}

async function benchExport() {
  console.log("\nexports at 4,000 entries: time to the file, and the longest task of the page meanwhile");
  const longGoal = (name, r) => figure(`${name}: longest task`, ms(r.longest), "<= 200 ms", r.longest <= 200);
  const { context, page } = await openProfile({ ...profileItems(4000), ...ganttItems(1000) }, "生成周报");
  try {
    const doc = await reportExport(page, "下载 Word 文档");
    info(`this week's .doc (${doc.name})`, `${doc.time} ms`);
    // A file within its goal; an export that says why it gave none misses it too.
    const withinDoc = (name, r) =>
      figure(
        `${name}: x the .doc`,
        r.path ? `${r.time} ms = ${(r.time / doc.time).toFixed(1)}x` : landedFile(r),
        "<= 5x",
        Boolean(r.path) && r.time <= 5 * doc.time,
      );
    const pdf = await reportExport(page, "导出 PDF");
    withinDoc(`this week's PDF (${pdfPages(pdf.path)} pages)`, pdf);
    longGoal("this week's PDF", pdf);
    const png = await reportExport(page, "导出竖版图片");
    withinDoc("this week's PNG", png);
    longGoal("this week's PNG", png);
    for (const [name, start] of [
      ["a month's PDF", "2026-06-29"],
      ["a quarter's PDF", "2026-04-29"],
    ]) {
      await setRange(page, start, "2026-07-29");
      const count = await page.getByTestId("report-summary").textContent();
      const r = await reportExport(page, "导出 PDF");
      figure(
        `${name} (${count.split(" · ")[1]}, ${pdfPages(r.path)} pages)`,
        landedFile(r),
        "a file",
        pdfPages(r.path) > 0,
      );
      longGoal(name, r);
    }
    const png4 = await reportExport(page, "导出竖版图片");
    figure(`a quarter's PNG`, landedFile(png4), "a file", Boolean(png4.path));
    longGoal("a quarter's PNG", png4);
    await nav(page, "甘特图");
    await page.locator(".gantt-bar").first().waitFor();
    const gantt = await timedDownload(page, () => page.getByRole("button", { name: "PDF", exact: true }).click());
    withinDoc(`the Gantt PDF of 1,000 tasks (${pdfPages(gantt.path)} page)`, gantt);
    longGoal("the Gantt PDF", gantt);
  } finally {
    await context.close();
  }
}

// ---- run ---------------------------------------------------------------------------

console.log(
  `heavy-user history: sizes ${SIZES.join(", ")} (${MAX} is the most the program's storage holds); rounds ${ROUNDS}`,
);
try {
  if (ONLY.has("report")) await benchReport();
  if (ONLY.has("search")) await benchSearch();
  if (ONLY.has("slider")) await benchSlider();
  if (ONLY.has("gantt")) await benchGantt();
  if (ONLY.has("export")) await benchExport();
} finally {
  await browser.close();
  await server.close();
}
const missed = rows.filter((r) => !r.ok);
console.log(missed.length ? `\n${missed.length} goal(s) missed` : "\nall goals met");
process.exit(missed.length ? 1 : 0);
