// The report in the real program: the sandboxed preview shows the styled report
// under the page's policy, and the PDF and Word exports chosen in the export
// dialog land as files in the user's download folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { ARTIFACTS, landedDownload, openMainLayout, sleep, startProgram, waitFor } from "./lib.mjs";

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
  assert.match(info, /Page size:\s+595\.28 x 841\.89 pts \(A4\)/);
  assert.ok(Number(/Pages:\s+(\d+)/.exec(info)[1]) >= 1);
  // The confirmation names the file and the folder the shell saved it in.
  const said = `PDF 已下载到本地：${stem}.pdf，位于 ${dirname(pdf)}`;
  await waitFor(`the confirmation "${said}"`, () =>
    app.run(`return document.body.innerText.includes(${JSON.stringify(said)});`),
  );
  await screenshot("report-window-export");
  execFileSync("pdftoppm", [
    "-png",
    "-r",
    "60",
    "-f",
    "1",
    "-l",
    "1",
    "-singlefile",
    pdf,
    join(ARTIFACTS, "report-window-pdf-page1"),
  ]);

  await clickButton("下载 Word 文档");
  const doc = await landedDownload(app, `${stem}.doc`);
  const bytes = readFileSync(doc);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.ok(bytes.subarray(3).toString("utf8").includes("目标达成进度"));
});
