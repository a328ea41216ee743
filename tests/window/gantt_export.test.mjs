// The Gantt planner in the real program: the sample plan shows on the first
// visit and its PDF export lands as one page named 甘特图.pdf in the download folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { ARTIFACTS, landedDownload, openMainLayout, startProgram, waitFor } from "./lib.mjs";

let app;

before(async () => {
  app = await startProgram({ name: "gantt-export" });
});

after(async () => {
  await app?.close();
});

const clickButton = (text) =>
  app.run(
    `const b = [...document.querySelectorAll("button")].find((e) => e.textContent.trim() === ${JSON.stringify(text)});
     if (!b) throw "no button ${text}"; if (b.disabled) throw "button ${text} is disabled"; b.click();`,
  );

test("the Gantt chart's PDF export lands as one page in the download folder", async () => {
  await openMainLayout(app);

  await app.run(
    `const b = [...document.querySelectorAll(".nav-item")].find((e) => e.textContent.includes("甘特图"));
     if (!b) throw "no Gantt nav item"; b.click();`,
  );
  const bars = await waitFor(
    "the sample plan's bars",
    async () => {
      const n = await app.run(`return document.querySelectorAll('[data-testid="gantt-bar"]').length;`);
      return n > 0 ? n : null;
    },
    { timeout: 15000 },
  );
  assert.ok(bars > 0);

  // The page's turns while the chart is exported: the longest gap between two.
  await app.run(`window.__ping = { last: performance.now(), worst: 0 };
    const tick = () => { const now = performance.now(); __ping.worst = Math.max(__ping.worst, now - __ping.last); __ping.last = now; setTimeout(tick, 0); };
    tick();`);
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
  // The chart's rows are all drawn once for the copy; the printing itself is WebKit's.
  assert.ok(stall < 1000, `the page stopped answering for ${stall} ms`);

  const info = execFileSync("pdfinfo", [path], { encoding: "utf8" });
  assert.match(info, /^Pages:\s+1$/m);
  execFileSync("pdftoppm", ["-png", "-r", "60", "-singlefile", path, join(ARTIFACTS, "gantt-window-pdf")]);
  assert.deepEqual(readdirSync(join(app.home, "Downloads")), ["甘特图.pdf"]);
});
