// The report in the real program: the sandboxed preview shows the styled report
// under the page's policy, and the PDF and Word exports chosen in the export
// dialog land as files in the user's download folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { createInflate } from "node:zlib";
import {
  ARTIFACTS,
  landedDownload,
  loadProfile,
  openMainLayout,
  painted,
  pixel,
  setReportRange,
  startProgram,
  waitFor,
} from "./lib.mjs";
import { profileItems } from "../../bench/history/data.mjs";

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

// The page as the web view draws it, once its entrance animations are done
// and the frames after them are drawn.
async function screenshot(name) {
  await painted(app);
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

// A point inside the preview's report header, in the page's pixels.
async function headerOnScreen() {
  const box = await app.run(
    `const r = document.querySelector('iframe[title="周报预览"]').getBoundingClientRect(); return { x: r.left, y: r.top };`,
  );
  const frame = await app.wd("POST", "/element", { using: "css selector", value: 'iframe[title="周报预览"]' });
  await app.wd("POST", "/frame", { id: frame });
  try {
    const h = await app.wd("POST", "/execute/sync", {
      script: `const r = document.querySelector(".card-report .header").getBoundingClientRect(); return { x: r.left, y: r.top };`,
      args: [],
    });
    return { x: Math.round(box.x + h.x + 40), y: Math.round(box.y + h.y + 10) };
  } finally {
    await app.wd("POST", "/frame/parent", {});
  }
}

// How far two pictures of the same part of a report differ, compared at an
// eighth of the size: the boxes and lines in place, not each glyph's edge.
function difference(a, b) {
  const small = [a, b].map((png) => {
    const out = png.replace(/\.png$/, "-small.png");
    execFileSync("convert", [png, "-scale", "12.5%", out]);
    return out;
  });
  const rmse = execFileSync("sh", ["-c", 'compare -metric RMSE "$0" "$1" null: 2>&1 || true', ...small], {
    encoding: "utf8",
  });
  return { rmse, diff: Number(/\(([\d.]+)\)/.exec(rmse)?.[1]) };
}

// The report's document as the page itself draws it in a frame `width` wide
// at the window's top left, scrolled down to `top`: the part of the window it
// covers, and the document's height there.
async function pageDraws(name, width, height, top = 0) {
  const layoutHeight = await app.run(
    `const html = document.querySelector('iframe[title="周报预览"]').srcdoc;
     const f = document.createElement("iframe");
     f.id = "sw-test-frame"; f.setAttribute("scrolling", "no");
     f.style.cssText = "position:fixed;left:0;top:0;width:${width}px;height:${height}px;border:0;z-index:99999;background:#fff";
     const loaded = new Promise((ok) => f.addEventListener("load", ok, { once: true }));
     f.srcdoc = html; document.body.appendChild(f); await loaded;
     f.contentDocument.documentElement.style.overflow = "hidden";
     f.contentWindow.scrollTo(0, ${top});
     return f.contentDocument.documentElement.scrollHeight;`,
  );
  // Loaded is not drawn: the screenshot waits for the frame on screen.
  await painted(app);
  const shot = join(ARTIFACTS, `${name}-screen.png`);
  writeFileSync(shot, Buffer.from(await app.wd("GET", "/screenshot"), "base64"));
  await app.run(`document.getElementById("sw-test-frame").remove();`);
  const drawn = join(ARTIFACTS, `${name}-page.png`);
  execFileSync("convert", [shot, "-crop", `${width}x${height}+0+0`, "+repage", drawn]);
  return { drawn, layoutHeight };
}

// The first `rows` rows of an 8-bit RGB PNG as a PPM file, for the tools whose
// bound on an image's height a long report's picture is far past.
async function pngTop(png, rows, out) {
  const bytes = readFileSync(png);
  const width = bytes.readUInt32BE(16);
  const stride = width * 3 + 1;
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString("latin1", at + 4, at + 8) === "IDAT") idat.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const need = rows * stride;
  const raw = await new Promise((ok, fail) => {
    const parts = [];
    let got = 0;
    const inflate = createInflate();
    inflate.on("data", (d) => {
      parts.push(d);
      got += d.length;
      if (got >= need) {
        inflate.destroy();
        ok(Buffer.concat(parts));
      }
    });
    inflate.on("error", fail);
    inflate.on("end", () => ok(Buffer.concat(parts)));
    inflate.end(Buffer.concat(idat));
  });
  const pixels = Buffer.alloc(rows * width * 3);
  const row = (y) => pixels.subarray(y * width * 3, (y + 1) * width * 3);
  for (let y = 0; y < rows; y++) {
    const filter = raw[y * stride];
    const line = raw.subarray(y * stride + 1, (y + 1) * stride);
    const out = row(y);
    const up = y > 0 ? row(y - 1) : Buffer.alloc(width * 3);
    for (let x = 0; x < width * 3; x++) {
      const a = x >= 3 ? out[x - 3] : 0;
      const b = up[x];
      const c = x >= 3 ? up[x - 3] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a);
      const pb = Math.abs(p - b);
      const pc = Math.abs(p - c);
      const paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][filter];
      out[x] = (line[x] + predicted) & 0xff;
    }
  }
  writeFileSync(out, Buffer.concat([Buffer.from(`P6\n${width} ${rows}\n255\n`), pixels]));
  return out;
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

  // The same document in a frame of that width, as the page draws it.
  const WIDTH = 794;
  const height = 560;
  const { drawn } = await pageDraws("report-window-a4", WIDTH, height);
  const printed = join(ARTIFACTS, "report-window-a4-printed.png");
  execFileSync("convert", [join(ARTIFACTS, pages[0]), "-crop", `${WIDTH}x${height}+0+0`, "+repage", printed]);
  const { rmse, diff } = difference(drawn, printed);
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
  // Styled is not drawn: the web view leaves a frame blank under some clips.
  const at = await headerOnScreen();
  assert.deepEqual(pixel(join(ARTIFACTS, "report-window-view.png"), at.x, at.y), [254, 243, 199]);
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

test("a quarter's PNG is drawn by the shell, band by band, as the page draws the report", async () => {
  await loadProfile(app, profileItems(4000));
  const range = await reportView();
  const [start, end] = ["2026-04-29", "2026-07-29"];
  await clickButton("自定义");
  await setReportRange(app, start, end);
  assert.notEqual(range, `${start} ~ ${end}`);
  // The page would say so before it drew the picture itself.
  await app.run(`window.__warned = []; const warn = console.warn;
    console.warn = (...a) => { __warned.push(a.map(String).join(" ")); warn(...a); };`);
  await clickButton("导出周报");
  await waitFor("the export dialog", () => app.run(`return document.body.innerText.includes("选择导出格式");`));
  await clickButton("导出竖版图片");
  const png = await landedDownload(app, `周报_${start}-${end}_1080x1440.png`);
  assert.deepEqual(await app.run(`return __warned;`), []);
  const [, width, height] = /PNG image data, (\d+) x (\d+), 8-bit\/color RGB,/
    .exec(execFileSync("file", [png], { encoding: "utf8" }))
    .map(Number);
  const { layoutHeight } = await pageDraws("report-window-png-whole", 1080, 400);
  assert.equal(width, 2160);
  // Twice the report's height, well past one band of the view's pictures; the
  // text at twice its size wraps a little differently from the page's.
  assert.ok(Math.abs(height / (2 * layoutHeight) - 1) < 0.05, `${height} rows for a report ${layoutHeight} px tall`);
  assert.ok(height > 3 * 4096, `a quarter's report of only ${height} rows`);
  assert.ok(statSync(png).size <= width * height * 3);

  // The top as the page draws it, and a part across the first bands' seam found
  // where the page draws it, give or take the wrapping's drift.
  const top = await pngTop(png, 5200, join(ARTIFACTS, "report-window-png-top.ppm"));
  for (const at of [0, 1900]) {
    const { drawn } = await pageDraws(`report-window-png-${at}`, 1080, 400, at);
    const drift = Math.ceil(at * 0.05);
    const part = join(ARTIFACTS, `report-window-png-${at}-picture.png`);
    execFileSync("convert", [
      top,
      "-crop",
      `2160x${800 + 4 * drift}+0+${2 * (at - drift)}`,
      "+repage",
      "-scale",
      "12.5%",
      part,
    ]);
    const small = drawn.replace(/\.png$/, "-small.png");
    execFileSync("convert", [drawn, "-scale", "25%", small]);
    const rmse = execFileSync(
      "sh",
      ["-c", 'compare -metric RMSE -subimage-search "$0" "$1" null: 2>&1 || true', part, small],
      {
        encoding: "utf8",
      },
    );
    const diff = Number(/\(([\d.]+)\)/.exec(rmse)?.[1]);
    assert.ok(diff < 0.1, `the picture from ${at} px differs from the page's own drawing by ${rmse}`);
  }
});
