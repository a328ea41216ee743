// The report in the real program: the sandboxed preview shows the styled report
// under the page's policy, and the PDF and Word exports chosen in the export
// dialog land as files in the user's download folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { ARTIFACTS, landedDownload, openMainLayout, painted, sleep, startProgram, waitFor } from "./lib.mjs";

let app;

// Nothing listens there, so the start-up status fails at once instead of reaching out.
before(async () => {
  app = await startProgram({ name: "report-export", env: { SW_CONTENT_BASE_URL: "http://127.0.0.1:9/api" } });
});

after(async () => {
  await app?.close();
});

const clickButton = (text) =>
  app.run(
    `const b = [...document.querySelectorAll("button")].find((e) => e.textContent.includes(${JSON.stringify(text)}));
     if (!b) throw "no button ${text}"; b.click();`,
  );

async function reportView() {
  await openMainLayout(app);
  await clickButton("生成周报");
  await waitFor("the report preview", () => app.run(`return !!document.querySelector('iframe[title="周报预览"]');`));
  return app.run(`return document.querySelector('[data-testid="report-summary"]').textContent.split(" · ")[0];`);
}

// The page as the web view draws it, once its entrance animations are done.
async function screenshot(name) {
  await app.run(`await Promise.all(document.getAnimations().map((a) => a.finished));`);
  await sleep(800);
  writeFileSync(join(ARTIFACTS, `${name}.png`), Buffer.from(await app.wd("GET", "/screenshot"), "base64"));
}

// A CSS value and the text of an element inside the preview frame.
async function inPreview(css, property) {
  const frame = await app.wd("POST", "/element", { using: "css selector", value: 'iframe[title="周报预览"]' });
  await app.wd("POST", "/frame", { id: frame });
  try {
    const id = Object.values(await app.wd("POST", "/element", { using: "css selector", value: css }))[0];
    return {
      value: await app.wd("GET", `/element/${id}/css/${property}`),
      text: await app.wd("GET", `/element/${id}/text`),
    };
  } finally {
    await app.wd("POST", "/frame/parent", {});
  }
}

// The share of pixels of an image that are not near white.
const inkShare = (png) =>
  Number(
    execFileSync(
      "convert",
      [png, "-colorspace", "gray", "-threshold", "97%", "-negate", "-format", "%[fx:mean]", "info:"],
      {
        encoding: "utf8",
      },
    ),
  );

// The PDF's pages at 96 dpi (one pixel a layout pixel): each shows something,
// the last one too, its text can be selected, and the first one's top is the
// report as the page itself draws it at the A4 width, within a tolerance for
// the two ways of drawing text.
async function samePagesAsThePageDraws(pdf) {
  const stem = join(ARTIFACTS, "report-window-pdf");
  execFileSync("pdftoppm", ["-png", "-r", "96", pdf, stem]);
  const pages = readdirSync(ARTIFACTS)
    .filter((f) => f.startsWith("report-window-pdf-") && f.endsWith(".png"))
    .sort();
  assert.ok(pages.length >= 1);
  for (const page of pages) assert.ok(inkShare(join(ARTIFACTS, page)) > 0.01, `${page} shows the report`);
  assert.match(execFileSync("pdftotext", ["-f", "1", "-l", "1", pdf, "-"], { encoding: "utf8" }), /周报/);

  // The same document in a frame of that width at the window's top left.
  const WIDTH = 794;
  const height = 560;
  await app.run(
    `const html = document.querySelector('iframe[title="周报预览"]').srcdoc;
     const f = document.createElement("iframe");
     f.id = "sw-test-a4"; f.setAttribute("scrolling", "no");
     f.style.cssText = "position:fixed;left:0;top:0;width:${WIDTH}px;height:${height}px;border:0;z-index:99999;background:#fff";
     const loaded = new Promise((ok) => f.addEventListener("load", ok, { once: true }));
     f.srcdoc = html; document.body.appendChild(f); await loaded;`,
  );
  // Loaded is not drawn: the screenshot waits for the frame on screen.
  await painted(app);
  const drawn = join(ARTIFACTS, "report-window-a4-page.png");
  writeFileSync(drawn, Buffer.from(await app.wd("GET", "/screenshot"), "base64"));
  await app.run(`document.getElementById("sw-test-a4").remove();`);
  const printed = join(ARTIFACTS, "report-window-a4-printed.png");
  const small = join(ARTIFACTS, "report-window-a4-page-small.png");
  // Compared at an eighth of the size: the boxes and lines in place, not each glyph's edge.
  execFileSync("convert", [
    join(ARTIFACTS, pages[0]),
    "-crop",
    `${WIDTH}x${height}+0+0`,
    "+repage",
    "-scale",
    "12.5%",
    printed,
  ]);
  execFileSync("convert", [drawn, "-crop", `${WIDTH}x${height}+0+0`, "+repage", "-scale", "12.5%", small]);
  const rmse = execFileSync("sh", ["-c", 'compare -metric RMSE "$0" "$1" null: 2>&1 || true', small, printed], {
    encoding: "utf8",
  });
  const diff = Number(/\(([\d.]+)\)/.exec(rmse)?.[1]);
  assert.ok(diff < 0.1, `the printed page differs from the page's own drawing by ${rmse}`);
}

test("the preview shows the styled report, and the PDF and Word exports land in the download folder", async () => {
  const range = await reportView();
  const stem = `周报_${range.replace(/\s*~\s*/g, "-")}`;
  assert.equal(await app.run(`return document.querySelector('iframe[title="周报预览"]').getAttribute("sandbox");`), "");
  const header = await inPreview(".card-report .header", "background-color");
  assert.equal(header.value, "rgb(254, 243, 199)");
  assert.ok(header.text.includes(range));
  await screenshot("report-window-view");
  await clickButton("导出周报");
  await waitFor("the export dialog", () => app.run(`return document.body.innerText.includes("选择导出格式");`));

  await clickButton("导出 PDF");
  const pdf = await landedDownload(app, `${stem}.pdf`).catch(async (e) => {
    await screenshot("report-window-export-failed");
    const said = await app.run(
      `return [...document.querySelectorAll('[role="alert"],[role="status"]')].map((e) => e.textContent).join(" | ");`,
    );
    throw new Error(`${e.message}; the dialog says: ${said || "nothing"}`);
  });
  const info = execFileSync("pdfinfo", [pdf], { encoding: "utf8" });
  assert.match(info, /Page size:\s+595(?:\.28)? x 84(?:1\.89|2) pts \(A4\)/);
  assert.ok(Number(/Pages:\s+(\d+)/.exec(info)[1]) >= 1);
  // A TrueType font goes into the file whole, whatever the few letters it draws.
  const fonts = execFileSync("pdffonts", [pdf], { encoding: "utf8" });
  assert.doesNotMatch(fonts, /TrueType/, `the PDF embeds whole fonts:\n${fonts}`);
  // The confirmation names the file and the folder the shell saved it in.
  const said = `PDF 已下载到本地：${stem}.pdf，位于 ${dirname(pdf)}`;
  await waitFor(`the confirmation "${said}"`, () =>
    app.run(`return document.body.innerText.includes(${JSON.stringify(said)});`),
  );
  await screenshot("report-window-export");
  await samePagesAsThePageDraws(pdf);

  await clickButton("下载 Word 文档");
  const doc = await landedDownload(app, `${stem}.doc`);
  const bytes = readFileSync(doc);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.ok(bytes.subarray(3).toString("utf8").includes("目标达成进度"));
});
