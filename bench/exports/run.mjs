// The exports in the real program at 4,000 entries (bench/history/data.mjs) and
// a Gantt plan of 1,000 tasks: time from the click to the saved-file line, its
// ratio to the .doc, the page's longest stall meanwhile (a ping loop in the
// page), and bytes per page, each beside its goal. Run by run.sh; exits
// non-zero when a goal is missed. SW_BENCH_EXPORTS=png runs only the quarter's
// PNG, with the shell's own split of its time.
import { readFileSync, statSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import {
  ARTIFACTS,
  loadProfile,
  newHome,
  openMainLayout,
  setReportRange,
  startProgram,
  waitFor,
} from "../../tests/window/lib.mjs";
import { ganttItems, profileItems } from "../history/data.mjs";

const rows = [];
function figure(name, value, goal, ok) {
  rows.push(ok);
  console.log(`  ${name.padEnd(52)} ${value.padStart(22)}   goal ${goal} ${ok ? "ok" : "MISSED"}`);
}
const info = (name, value) => console.log(`  ${name.padEnd(52)} ${value.padStart(22)}`);

// The page's turns: the longest gap between two, since the last reset.
const PING = `if (!window.__ping) {
    window.__ping = { last: performance.now(), worst: 0 };
    const tick = () => { const now = performance.now(); __ping.worst = Math.max(__ping.worst, now - __ping.last); __ping.last = now; setTimeout(tick, 0); };
    tick();
  }`;

// Clicks the button whose text starts with `label` and waits for the line that
// says where the file went (or why not); the time, the line and the worst stall.
const TIMED = (label, done) => `${PING}
  const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith(${JSON.stringify(label)}));
  if (!button) throw "no button ${label}";
  const said = () => [...document.querySelectorAll('[role="status"],[role="alert"]')].map((e) => e.textContent).find((t) => /${done}/.test(t));
  await new Promise((r) => setTimeout(r, 0));
  __ping.worst = 0;
  const t0 = performance.now();
  button.click();
  const text = await new Promise((ok) => {
    const seen = new MutationObserver(() => { const t = said(); if (t) { seen.disconnect(); ok(t); } });
    seen.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  return { ms: Math.round(performance.now() - t0), text, stall: Math.round(__ping.worst) };`;

const GOALS = { week: 1500, month: 5000, quarter: 15000, gantt: 5000 };
const STALL = 200;
const PAGE_BYTES = 200 * 1024;
const PNG_MB = 72;

const pngOnly = process.env.SW_BENCH_EXPORTS === "png";
const app = await startProgram({
  home: newHome(),
  name: "bench-exports",
  env: { G_MESSAGES_DEBUG: "scribwell-export" },
});
const downloads = join(app.home, "Downloads");
const fileOf = (text) => {
  const m = /已下载到本地：(.+?)(，位于 |$)/.exec(text);
  return m ? join(downloads, m[1]) : null;
};
const pages = (path) => Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [path], { encoding: "utf8" }))[1]);

try {
  // A quarter's PNG drawn in the page takes minutes; the figure says so.
  await app.wd("POST", "/timeouts", { script: 600_000 });
  await openMainLayout(app);
  await loadProfile(app, { ...profileItems(4000), ...ganttItems(1000) });
  await openMainLayout(app);
  const nav = (name) =>
    app.run(
      `[...document.querySelectorAll(".nav-item")].find((e) => e.textContent.includes(${JSON.stringify(name)})).click();`,
    );
  await nav("生成周报");
  await waitFor("the report view", () => app.run(`return !!document.querySelector('[data-testid="report-summary"]');`));

  const setRange = async (start, end) => {
    await app.run(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "自定义").click();`);
    await setReportRange(app, start, end);
    return app.run(`return document.querySelector('[data-testid="report-summary"]').textContent.split(" · ")[1];`);
  };
  const exportReport = async (label, kind) => {
    await app.run(`[...document.querySelectorAll("button")].find((b) => b.textContent.includes("导出周报")).click();`);
    await waitFor("the export dialog", () => app.run(`return document.body.innerText.includes("选择导出格式");`));
    const r = await app.run(TIMED(label, `${kind}.*已下载到本地|导出失败`));
    await app.run(`document.querySelector('[aria-label="关闭"]').click();`);
    return { ...r, path: fileOf(r.text) };
  };
  const pdfFigures = (name, r, goal, doc) => {
    if (!r.path) return figure(name, `none: ${r.text}`, `<= ${goal} ms`, false);
    const n = pages(r.path);
    const bytes = statSync(r.path).size;
    figure(`${name} (${n} pages)`, `${r.ms} ms = ${(r.ms / doc.ms).toFixed(1)}x .doc`, `<= ${goal} ms`, r.ms <= goal);
    figure(
      `${name}: bytes per page`,
      `${Math.round(bytes / n / 1024)} KB`,
      `<= ${PAGE_BYTES / 1024} KB`,
      bytes / n <= PAGE_BYTES,
    );
    figure(`${name}: longest stall`, `${r.stall} ms`, `<= ${STALL} ms`, r.stall <= STALL);
  };

  console.log("exports in the program at 4,000 entries: click -> saved-file line");
  const ranges = [
    ["this week's", "2026-07-27", "2026-08-02", GOALS.week],
    ["a month's", "2026-06-29", "2026-07-29", GOALS.month],
    ["a quarter's", "2026-04-29", "2026-07-29", GOALS.quarter],
  ];
  let doc = null;
  if (pngOnly) await setRange(...ranges[2].slice(1, 3));
  for (const [name, start, end, goal] of pngOnly ? [] : ranges) {
    const count = await setRange(start, end);
    if (!doc) {
      doc = await exportReport("下载 Word 文档", "Word");
      info(`${name} .doc (${count})`, `${doc.ms} ms`);
    }
    pdfFigures(`${name} PDF (${count})`, await exportReport("导出 PDF", "PDF"), goal, doc);
  }
  // The shell draws the picture; the page draws it itself only after the shell
  // said why not, which is shown here.
  await app.run(`window.__warned = []; if (!window.__warn) { window.__warn = console.warn;
    console.warn = (...a) => { __warned.push(a.map(String).join(" ")); __warn(...a); }; }`);
  const png = await exportReport("导出竖版图片", "PNG 图片").catch((e) => ({
    path: null,
    text: e.message.slice(0, 80),
  }));
  const warned = await app.run(`return __warned;`);
  info("a quarter's PNG drawn by", warned.length ? `the page: ${warned.join("; ").slice(0, 120)}` : "the shell");
  if (png.path) {
    const [w, h] = execFileSync("file", [png.path], { encoding: "utf8" })
      .match(/(\d+) x (\d+)/)
      .slice(1)
      .map(Number);
    const bytes = statSync(png.path).size;
    figure(`a quarter's PNG (${w}x${h})`, `${png.ms} ms`, `<= ${GOALS.quarter} ms`, png.ms <= GOALS.quarter);
    // No larger than the page's own drawing (html-to-image) of this quarter made it.
    figure(
      `a quarter's PNG: bytes`,
      `${(bytes / 1048576).toFixed(1)} MB`,
      `<= ${PNG_MB} MB as the page drew it`,
      bytes <= PNG_MB * 1048576,
    );
    figure(`a quarter's PNG: longest stall`, `${png.stall} ms`, `<= ${STALL} ms`, png.stall <= STALL);
    const split = readFileSync(join(ARTIFACTS, "bench-exports.log"), "utf8").match(/picture: .*/g);
    if (split) info("a quarter's PNG, as the shell spent it", split.at(-1).slice(9));
    info("a quarter's PNG file", png.path);
  } else {
    figure("a quarter's PNG", `none: ${png.text}`, "a file", false);
  }

  if (!pngOnly) {
    await nav("甘特图");
    await waitFor(
      "the Gantt bars",
      () => app.run(`return document.querySelectorAll('[data-testid="gantt-bar"]').length > 0;`),
      {
        timeout: 30000,
      },
    );
    const gantt = await app.run(TIMED("PDF", "甘特图 PDF.*已下载到本地|失败"));
    gantt.path = fileOf(gantt.text);
    if (gantt.path) {
      figure(
        `the Gantt PDF of 1,000 tasks (${pages(gantt.path)} page)`,
        `${gantt.ms} ms = ${(gantt.ms / doc.ms).toFixed(1)}x .doc`,
        `<= ${GOALS.gantt} ms`,
        gantt.ms <= GOALS.gantt,
      );
      info("the Gantt PDF: bytes", `${Math.round(statSync(gantt.path).size / 1024)} KB`);
      figure("the Gantt PDF: longest stall", `${gantt.stall} ms`, `<= ${STALL} ms`, gantt.stall <= STALL);
    } else {
      figure("the Gantt PDF", `none: ${gantt.text}`, "a file", false);
    }
  }
} finally {
  await app.close();
}
const missed = rows.filter((ok) => !ok).length;
console.log(missed ? `${missed} goal(s) missed` : "every goal met");
process.exit(missed ? 1 : 0);
