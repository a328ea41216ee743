// The Gantt planner in the real program: the sample plan shows on the first
// visit and its PDF export lands as one page named 甘特图.pdf in the download
// folder; a plan of 1,000 tasks is exported while the page keeps answering, and
// its page shows the chart as the page draws it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { ARTIFACTS, landedDownload, loadProfile, openMainLayout, painted, startProgram, waitFor } from "./lib.mjs";
import { ganttItems } from "../../bench/history/data.mjs";

let app;

before(async () => {
  app = await startProgram({ name: "gantt-export" });
});

after(async () => {
  await app?.close();
});

// The page's turns from now on, a timer and a frame at a time: the longest gap between two.
const HEARTBEAT = `window.__ping = { last: performance.now(), worst: 0 };
  const beat = () => { const now = performance.now(); __ping.worst = Math.max(__ping.worst, now - __ping.last); __ping.last = now; };
  const tick = () => { beat(); setTimeout(tick, 0); };
  const frame = () => { beat(); requestAnimationFrame(frame); };
  tick(); requestAnimationFrame(frame);`;

const openGantt = async () => {
  await app.run(
    `const b = [...document.querySelectorAll(".nav-item")].find((e) => e.textContent.includes("甘特图"));
     if (!b) throw "no Gantt nav item"; b.click();`,
  );
  return waitFor(
    "the plan's bars",
    async () => {
      const n = await app.run(`return document.querySelectorAll('[data-testid="gantt-bar"]').length;`);
      return n > 0 ? n : null;
    },
    { timeout: 15000 },
  );
};

const clickButton = (text) =>
  app.run(
    `const b = [...document.querySelectorAll("button")].find((e) => e.textContent.trim() === ${JSON.stringify(text)});
     if (!b) throw "no button ${text}"; if (b.disabled) throw "button ${text} is disabled"; b.click();`,
  );

test("the Gantt chart's PDF export lands as one page in the download folder", async () => {
  await openMainLayout(app);
  assert.ok((await openGantt()) > 0);
  await app.run(HEARTBEAT);
  await waitFor(
    "the PDF button",
    () =>
      clickButton("PDF").then(
        () => true,
        () => false,
      ),
    { timeout: 10000 },
  );
  const path = await landedDownload(app, "甘特图.pdf").catch(async (e) => {
    const shown = await app.run(
      `return [...document.querySelectorAll('[role="alert"],[role="status"]')].map((e) => e.textContent).join(" | ")
        + "; the card's opacity: " + JSON.stringify(document.querySelector('[data-testid="gantt-card"]')?.style.opacity);`,
    );
    throw new Error(`${e.message}; the toolbar says: ${shown || "nothing"}`);
  });
  const said = `甘特图 PDF 已下载到本地：甘特图.pdf，位于 ${dirname(path)}`;
  await waitFor(`the toolbar's "${said}"`, () =>
    app.run(`return document.body.innerText.includes(${JSON.stringify(said)});`),
  );

  const stall = await app.run(`return Math.round(__ping.worst);`);
  console.log(`the page's longest stall during the export: ${stall} ms`);
  assert.ok(stall < 1000, `the page stopped answering for ${stall} ms`);

  execFileSync("pdftoppm", ["-png", "-r", "60", path, join(ARTIFACTS, "gantt-window-pdf")]);
  const info = execFileSync("pdfinfo", [path], { encoding: "utf8" });
  assert.match(info, /^Pages:\s+1$/m);
  assert.deepEqual(readdirSync(join(app.home, "Downloads")), ["甘特图.pdf"]);
});

test("a plan of 1,000 tasks is printed on one page while the page keeps answering, as the page draws it", async () => {
  const items = ganttItems(1000);
  await loadProfile(app, items);
  await openMainLayout(app);
  await openGantt();
  rmSync(join(app.home, "Downloads"), { recursive: true, force: true });
  await painted(app);

  // The rows' list at the chart's top left as the page draws it.
  const card = await app.run(
    `const r = document.querySelector('[data-testid="gantt-card"]').getBoundingClientRect(); return [r.left, r.top].map(Math.round);`,
  );
  const AREA = [240, 400];
  const screen = join(ARTIFACTS, "gantt-window-screen.png");
  writeFileSync(screen, Buffer.from(await app.wd("GET", "/screenshot"), "base64"));
  const drawn = join(ARTIFACTS, "gantt-window-list-page.png");
  execFileSync("convert", [screen, "-crop", `${AREA[0]}x${AREA[1]}+${card[0]}+${card[1]}`, "+repage", drawn]);

  await app.run(HEARTBEAT);
  await clickButton("PDF");
  const path = await landedDownload(app, "甘特图.pdf");
  await waitFor("the saved-file line", () =>
    app.run(`return document.body.innerText.includes("甘特图 PDF 已下载到本地");`),
  );
  const stall = await app.run(`return Math.round(__ping.worst);`);
  console.log(`the page's longest stall during the export of 1,000 tasks: ${stall} ms`);
  assert.ok(stall <= 200, `the page stopped answering for ${stall} ms`);

  const info = execFileSync("pdfinfo", [path], { encoding: "utf8" });
  assert.match(info, /^Pages:\s+1$/m);
  // Every task day at the month scale's 28 px beside the 240 px list, zoomed out to the page.
  const tasks = JSON.parse(items["sw-gantt-tasks"]);
  const first = tasks.map((t) => t.startDate).sort()[0];
  const last = tasks
    .map((t) => t.endDate)
    .sort()
    .at(-1);
  const days = Math.round((Date.parse(last) - Date.parse(first)) / 86_400_000) + 1;
  const pageWidth = Number(/Page size:\s+([\d.]+) x/.exec(info)[1]);
  const dpi = ((240 + days * 28) * 72) / pageWidth;
  const printed = join(ARTIFACTS, "gantt-window-list-printed");
  execFileSync("pdftoppm", [
    "-png",
    "-r",
    dpi.toFixed(3),
    "-x",
    "0",
    "-y",
    "0",
    "-W",
    `${AREA[0]}`,
    "-H",
    `${AREA[1]}`,
    "-singlefile",
    path,
    printed,
  ]);
  const small = [drawn, `${printed}.png`].map((png) => {
    const out = png.replace(/\.png$/, "-small.png");
    execFileSync("convert", [png, "-resize", `${AREA[0]}x${AREA[1]}!`, "-scale", "25%", out]);
    return out;
  });
  const rmse = execFileSync("sh", ["-c", 'compare -metric RMSE "$0" "$1" null: 2>&1 || true', ...small], {
    encoding: "utf8",
  });
  const diff = Number(/\(([\d.]+)\)/.exec(rmse)?.[1]);
  assert.ok(diff < 0.1, `the printed chart's rows differ from the page's own drawing by ${rmse}`);
});
