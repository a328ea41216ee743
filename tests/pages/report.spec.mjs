// The rule-based report view and its exports in Chromium, under the shell's
// content security policy: preview and theme switch, the .doc, PDF and PNG
// downloads, and the HTML copied to the clipboard.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import zlib from "node:zlib";
import { mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { ARTIFACTS, launch, newPage, screenshot, serve, waitFor } from "./harness.mjs";

const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; font-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";

// A4 page height per layout pixel of the 794 px wide PDF layout.
const PAGE_HEIGHT = (794 * 841.89) / 595.28;

let server;
let browser;
const scratch = [];
const tempDir = async (prefix) => {
  const dir = await mkdtemp(join(tmpdir(), prefix));
  scratch.push(dir);
  return dir;
};

before(async () => {
  server = await serve();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
  await Promise.all(scratch.map((d) => rm(d, { recursive: true, force: true })));
});

// A page that receives the page protocol's policy as a response header, as in
// the shell, and that records policy violations and the types of saved blobs.
async function open(init) {
  const { context, page } = await newPage(browser, { width: 1440, height: 900 });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.url });
  const violations = [];
  page.on("console", (m) => {
    if (/Content Security Policy|Refused to/.test(m.text()) && !/frame-ancestors' is ignored/.test(m.text()))
      violations.push(m.text());
  });
  await page.route("**/*", async (route) => {
    const response = await route.fetch();
    const headers = { ...response.headers() };
    if ((headers["content-type"] ?? "").startsWith("text/html")) headers["content-security-policy"] = CSP;
    await route.fulfill({ response, headers });
  });
  await page.addInitScript(() => {
    window.__blobTypes = [];
    const create = URL.createObjectURL;
    URL.createObjectURL = (obj) => {
      if (obj instanceof Blob) window.__blobTypes.push(obj.type);
      return create.call(URL, obj);
    };
  });
  if (init) await page.addInitScript(init);
  await page.goto(`${server.url}/index.html`);
  await page
    .getByRole("button", { name: "生成周报" })
    .or(page.getByText("生成周报", { exact: true }))
    .first()
    .click();
  await page.locator('iframe[title="周报预览"]').waitFor();
  return { context, page, violations };
}

const preview = (page) => page.frameLocator('iframe[title="周报预览"]');
const rangeOf = async (page) => (await page.getByTestId("report-summary").textContent()).split(" · ")[0];
const stemOf = (range) => `周报_${range.replace(/\s*~\s*/g, "-")}`;

async function download(page, option) {
  await page.getByRole("button", { name: "导出周报" }).click();
  const [file] = await Promise.all([
    page.waitForEvent("download", { timeout: 120_000 }),
    page.getByRole("button", { name: option }).click(),
  ]);
  const dir = await tempDir("report-dl-");
  const path = join(dir, file.suggestedFilename());
  await file.saveAs(path);
  return { name: file.suggestedFilename(), path };
}

// The height the report takes in a layout of the given width.
async function layoutHeight(context, html, width) {
  return (await layout(context, html, width)).height;
}

// The body's height and where the report's last card ends in it, laid out at `width`.
async function layout(context, html, width) {
  const page = await context.newPage();
  await page.setViewportSize({ width, height: 800 });
  await page.setContent(html);
  const box = await page.evaluate(() => ({
    height: document.body.scrollHeight,
    cardEnd:
      Math.max(...[...document.querySelectorAll(".card-report, .card")].map((e) => e.getBoundingClientRect().bottom)) -
      document.body.getBoundingClientRect().top,
  }));
  await page.close();
  return box;
}

function pdfPages(path) {
  return Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [path]).toString())[1]);
}

function pngSize(bytes) {
  assert.equal(bytes.subarray(1, 4).toString(), "PNG");
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

// The RGB rows of an 8-bit RGB PNG without filters, as the export writes it.
function pngRows(bytes) {
  const { width, height } = pngSize(bytes);
  assert.deepEqual([...bytes.subarray(24, 29)], [8, 2, 0, 0, 0], "8-bit RGB, not interlaced");
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.subarray(at + 4, at + 8).toString();
    const data = bytes.subarray(at + 8, at + 8 + length);
    assert.equal(
      bytes.readUInt32BE(at + 8 + length),
      zlib.crc32(bytes.subarray(at + 4, at + 8 + length)),
      `${type} checksum`,
    );
    if (type === "IDAT") idat.push(data);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = 1 + width * 3;
  assert.equal(raw.length, height * stride);
  const pixel = (x, y) => [...raw.subarray(y * stride + 1 + x * 3, y * stride + 4 + x * 3)];
  return { width, height, raw, stride, pixel };
}

// Two hundred entries of this week, for a report of many pages.
function manyEntries() {
  if (window !== window.top) return;
  const now = new Date();
  const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7));
  const text = (d) =>
    `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  const cats = ["progress", "risk", "plan"];
  const entries = Array.from({ length: 200 }, (_, i) => ({
    id: `long-${i}`,
    content: `第 ${i + 1} 项：整理会议纪要并同步给相关部门，跟进落实情况`,
    tags: [`tag-${(i % 10) + 1}`],
    category: cats[i % 3],
    progress: (i * 7) % 101,
    priority: i % 5 === 0 ? "important" : "normal",
    date: text(new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + (i % 7))),
    createdAt: 1_700_000_000_000 + i,
    updatedAt: 1_700_000_000_000 + i,
    order: 0,
  }));
  if (!localStorage.getItem("sw-entries")) {
    localStorage.setItem("sw-entries", JSON.stringify(entries));
    localStorage.setItem("sw-version", "7");
  }
}

describe("report view", () => {
  it("shows the seed week in a sandboxed preview that follows the theme", async () => {
    const { context, page, violations } = await open();
    try {
      const range = await rangeOf(page);
      assert.match(range, /^\d{4}-\d{2}-\d{2} ~ \d{4}-\d{2}-\d{2}$/);
      const frame = page.locator('iframe[title="周报预览"]');
      assert.equal(await frame.getAttribute("sandbox"), "");
      const doc = preview(page);
      assert.deepEqual(await doc.locator(".block-title").allTextContents(), [
        "目标达成进度",
        "本周核心产出",
        "风险与阻塞",
        "下周重点计划",
      ]);
      assert.equal(await doc.locator(".header .week").textContent(), range);
      // The report's stylesheet applies inside the frame under the policy.
      const look = () =>
        doc.locator("body").evaluate((b) => ({
          bg: getComputedStyle(b).backgroundColor,
          edge: getComputedStyle(b.querySelector(".card-report")).borderLeftColor,
        }));
      assert.deepEqual(await look(), { bg: "rgb(255, 251, 235)", edge: "rgb(245, 158, 11)" });
      const rows = await doc.locator(".card-mod2 tbody tr").count();
      assert.ok(rows > 0, "the seed week has progress entries");
      await screenshot(page, "report-view.png");

      await page.getByRole("button", { name: "星河暗涌" }).click();
      await page.waitForFunction(() => document.documentElement.dataset.theme === "stellar");
      assert.equal(await page.getByRole("heading", { name: "生成周报" }).count(), 1, "the view stays open");
      const stellar = JSON.stringify({ bg: "rgb(12, 25, 41)", edge: "rgb(56, 189, 248)" });
      await waitFor(
        "the report frame in the new theme's colours",
        async () => JSON.stringify(await look()) === stellar,
      );
      assert.equal(await frame.evaluate((f) => getComputedStyle(f).backgroundColor), "rgb(12, 25, 41)");
      await screenshot(page, "report-view-stellar.png");

      await page.getByRole("button", { name: "上周" }).click();
      assert.notEqual(await rangeOf(page), range);
      assert.equal(await doc.locator(".header .week").textContent(), await rangeOf(page));
      assert.deepEqual(violations, []);
    } finally {
      await context.close();
    }
  });

  it("keeps hostile record fields inert in the preview", async () => {
    const { context, page, violations } = await open(() => {
      if (window !== window.top) return;
      const now = new Date();
      const d = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
      localStorage.setItem("sw-version", "7");
      localStorage.setItem(
        "sw-tags",
        JSON.stringify([
          {
            id: "h",
            name: "<img src=x onerror=alert(1)>",
            color: "red;background:url(https://x)",
            categoryId: "cat-1",
            createdAt: 1,
          },
        ]),
      );
      localStorage.setItem(
        "sw-entries",
        JSON.stringify([
          {
            id: "e",
            content: "<script>parent.__pwned=1</script>",
            tags: ["h"],
            category: "plan",
            progress: 50,
            priority: "normal",
            dueDate: "<b>x</b>",
            date: d,
            createdAt: 1,
            order: 0,
          },
        ]),
      );
    });
    try {
      const doc = preview(page);
      assert.equal(await doc.locator(".card-mod1 .badge").first().textContent(), "<img src=x onerror=alert(1)>");
      assert.equal(await doc.locator("img, script, b").count(), 0);
      assert.equal(await doc.locator(".card-mod4 tbody td").nth(1).textContent(), "<script>parent.__pwned=1</script>");
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.deepEqual(violations, []);
    } finally {
      await context.close();
    }
  });
});

describe("report exports", () => {
  it("downloads a Word document with a byte-order mark", async () => {
    const { context, page } = await open();
    try {
      const stem = stemOf(await rangeOf(page));
      const { name, path } = await download(page, /下载 Word 文档/);
      assert.equal(name, `${stem}.doc`);
      const bytes = await readFile(path);
      assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
      const text = bytes.subarray(3).toString("utf8");
      assert.ok(text.startsWith("<!DOCTYPE html>\n<html xmlns:o="));
      assert.match(text, /<h1>周报 {2}\d{4}-\d{2}-\d{2} ~ \d{4}-\d{2}-\d{2}<\/h1>/);
      assert.ok(text.includes("目标达成进度"));
      assert.deepEqual(await page.evaluate(() => window.__blobTypes), ["application/msword;charset=utf-8"]);
      await page.getByText("✓ Word 已下载到本地").waitFor();
    } finally {
      await context.close();
    }
  });

  it("exports an A4 PDF: one page for a short report, a page per slice for the seed report", async () => {
    const { context, page } = await open();
    try {
      const stem = stemOf(await rangeOf(page));
      const html = await page.locator('iframe[title="周报预览"]').getAttribute("srcdoc");
      const { name, path } = await download(page, /导出 PDF/);
      assert.equal(name, `${stem}.pdf`);
      await page.getByText("✓ PDF 已下载到本地").waitFor();
      // The pages reach the report's last box; the padding under it makes no page of its own.
      const { cardEnd } = await layout(context, html, 794);
      assert.equal(pdfPages(path), Math.ceil(cardEnd / PAGE_HEIGHT));
      assert.match(execFileSync("pdfinfo", [path]).toString(), /Page size:\s+595\.28 x 841\.89 pts \(A4\)/);
      execFileSync("pdftoppm", [
        "-png",
        "-r",
        "96",
        "-f",
        "1",
        "-l",
        "1",
        "-singlefile",
        path,
        join(ARTIFACTS, "report-pdf-page1"),
      ]);

      // A short edited report: one page.
      await page.getByRole("button", { name: "关闭" }).click();
      await page.getByRole("button", { name: "编辑", exact: true }).click();
      await page
        .getByLabel("编辑 Markdown")
        .fill("# 周报\n\n- 完成季度预算初稿\n- 筹备部门例会\n\n**风险**：供应商报价延迟");
      const short = await download(page, /导出 PDF/);
      assert.equal(pdfPages(short.path), 1);
    } finally {
      await context.close();
    }
  });

  it("exports a long report of 200 entries over many pages", async () => {
    const { context, page } = await open(manyEntries);
    try {
      assert.match(await page.getByTestId("report-summary").textContent(), / · 200 条记录$/);
      const html = await page.locator('iframe[title="周报预览"]').getAttribute("srcdoc");
      const { path } = await download(page, /导出 PDF/);
      const { cardEnd } = await layout(context, html, 794);
      const pages = pdfPages(path);
      assert.ok(pages >= 8, `200 entries fill many pages, got ${pages}`);
      assert.equal(pages, Math.ceil(cardEnd / PAGE_HEIGHT));
      const dir = await tempDir("report-pages-");
      execFileSync("pdftoppm", ["-png", "-r", "30", path, join(dir, "p")]);
      const images = (await readdir(dir)).filter((f) => f.endsWith(".png")).sort();
      assert.equal(images.length, pages);
      execFileSync("pdftoppm", [
        "-png",
        "-r",
        "60",
        "-f",
        String(pages),
        "-l",
        String(pages),
        "-singlefile",
        path,
        join(ARTIFACTS, "report-pdf-long-last"),
      ]);
    } finally {
      await context.close();
    }
  });

  it("exports a portrait PNG at twice the layout size", async () => {
    const { context, page } = await open();
    try {
      const stem = stemOf(await rangeOf(page));
      const html = await page.locator('iframe[title="周报预览"]').getAttribute("srcdoc");
      const { name, path } = await download(page, /导出竖版图片/);
      assert.equal(name, `${stem}_1080x1440.png`);
      await page.getByText("✓ PNG 图片 已下载到本地").waitFor();
      const size = pngSize(await readFile(path));
      assert.equal(size.width, 2160);
      assert.equal(size.height, 2 * (await layoutHeight(context, html, 1080)));
      // The strips join into one picture: the theme's background at the top
      // and the bottom, the report's text and cards between.
      const png = pngRows(await readFile(path));
      assert.deepEqual(png.pixel(0, 0), [255, 251, 235]);
      assert.deepEqual(png.pixel(2159, png.height - 1), [255, 251, 235]);
      const colours = new Set();
      for (let y = 0; y < png.height; y += 97)
        for (let x = 0; x < png.width; x += 13) colours.add(png.pixel(x, y).join());
      assert.ok(colours.size > 20, `the picture shows the report, ${colours.size} colours`);
    } finally {
      await context.close();
    }
  });

  it("encodes on the page when the export worker fails: the same pages, the same picture", async () => {
    const exports = async (init) => {
      const { context, page } = await open(init);
      try {
        const pdf = await download(page, /导出 PDF/);
        await page.getByRole("button", { name: "关闭" }).click();
        const png = await download(page, /导出竖版图片/);
        return { pages: pdfPages(pdf.path), png: pngRows(await readFile(png.path)) };
      } finally {
        await context.close();
      }
    };
    const inWorkers = await exports();
    // Every worker stops at its first strip, as one that cannot run would.
    const failing = await exports(() => {
      window.Worker = class extends window.Worker {
        postMessage() {
          this.dispatchEvent(new ErrorEvent("error", { message: "stopped" }));
        }
      };
    });
    assert.equal(failing.pages, inWorkers.pages);
    assert.equal(failing.png.height, inWorkers.png.height);
    assert.ok(failing.png.raw.equals(inWorkers.png.raw), "the same pixels");
  });

  it("the export dialog keeps its size and its options their places while the confirmation comes and goes", async () => {
    const { context, page } = await open();
    try {
      await page.getByRole("button", { name: "导出周报" }).click();
      const dialog = page.getByRole("dialog", { name: "导出周报" });
      // Measured once the panel's opening animation has ended.
      const layout = () =>
        dialog.evaluate(async (d) => {
          const moving = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
          await Promise.all(moving.map((a) => a.finished.catch(() => {})));
          return {
            height: d.getBoundingClientRect().height,
            options: [...d.querySelectorAll("button")].map((b) => Math.round(b.getBoundingClientRect().top)),
          };
        });
      const without = await layout();
      const line = dialog.getByRole("status");
      await Promise.all([
        page.waitForEvent("download"),
        dialog.getByRole("button", { name: /下载 Word 文档/ }).click(),
      ]);
      await line.waitFor();
      assert.match(await line.textContent(), /^✓ Word 已下载到本地：周报_.+\.doc$/);
      assert.deepEqual(await layout(), without);
      await line.waitFor({ state: "detached" });
      assert.deepEqual(await layout(), without);
    } finally {
      await context.close();
    }
  });

  it("the export dialog by keyboard: focus on the first option, Tab stays inside, Escape closes", async () => {
    const { context, page } = await open();
    try {
      const opener = page.getByRole("button", { name: "导出周报" });
      await opener.focus();
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "导出周报" });
      await dialog.waitFor();
      const focusedLabel = () =>
        page.evaluate(() => document.activeElement.getAttribute("aria-label") ?? document.activeElement.textContent);
      assert.match(await focusedLabel(), /^下载 Word 文档/);
      // Four options and the close button, round and round.
      const seen = new Set();
      for (let i = 0; i < 7; i++) {
        await page.keyboard.press("Tab");
        assert.equal(await dialog.evaluate((d) => d.contains(document.activeElement)), true, `after ${i + 1} Tabs`);
        seen.add(await focusedLabel());
      }
      assert.equal(seen.size, 5);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      assert.equal(await opener.evaluate((e) => e === document.activeElement), true);
    } finally {
      await context.close();
    }
  });

  it("copies the report's HTML source to the clipboard", async () => {
    const { context, page } = await open();
    try {
      const html = await page.locator('iframe[title="周报预览"]').getAttribute("srcdoc");
      await page.getByRole("button", { name: "导出周报" }).click();
      await page.getByRole("button", { name: /复制 HTML 源码/ }).click();
      await page.getByText("✓ 已复制").waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), html);
      await page.getByText("✓ 已复制").waitFor({ state: "detached", timeout: 3000 });
    } finally {
      await context.close();
    }
  });
});
