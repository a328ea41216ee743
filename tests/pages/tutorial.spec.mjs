// The tutorial view in Chromium (eight scenes, both appendices, every screenshot
// loaded), and the promotional image page under the policy the page protocol
// gives it: its five images and the PNG files it saves.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { createHash, randomInt } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { copyFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { ARTIFACTS, DIST, aroundFile, newPage, screenshot } from "./harness.mjs";

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

async function openTutorial(width = 1920, height = 1128) {
  const { context, page } = await newPage(browser, { width, height });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(server.url + "/");
  await page.locator(".nav-item", { hasText: "使用教程" }).click();
  await page.locator(".tut-book").waitFor();
  return { context, page, errors };
}

const head = (page) => page.locator(".tut-main > .sec-hd");
const footPos = (page) => page.locator(".tut-foot-pos");

// Waits for every screenshot of the shown scene and gives their natural sizes.
async function shotSizes(page) {
  await page.waitForFunction(() => [...document.querySelectorAll(".tut-shot img")].every((img) => img.complete));
  return page.$$eval(".tut-shot img", (imgs) =>
    imgs.map((img) => [img.getAttribute("src"), img.naturalWidth, img.naturalHeight]),
  );
}

describe("tutorial view", () => {
  test("walks through the eight scenes and both appendices, every screenshot loaded", async () => {
    const { context, page, errors } = await openTutorial();
    assert.equal(
      await page
        .locator(".tb-bc, header")
        .first()
        .textContent()
        .then((t) => t.includes("使用教程")),
      true,
    );
    assert.equal(await head(page).textContent(), "🚀 3分钟快速上手场景 1 / 8");
    assert.equal(await page.getByRole("button", { name: "← 上一节" }).isDisabled(), true);
    assert.equal(await footPos(page).textContent(), "1 / 10");

    const seen = [];
    const counts = [];
    for (let i = 0; i < 8; i++) {
      assert.equal(await head(page).locator(".sec-sub").textContent(), `场景 ${i + 1} / 8`);
      counts.push(await page.locator(".tut-step").count());
      for (const [src, w, h] of await shotSizes(page)) {
        assert.deepEqual([w, h], [1920, 1128], src);
        seen.push(src);
      }
      if (i === 0) {
        await page.locator(".tut-shot img").first().scrollIntoViewIfNeeded();
        await screenshot(page, "tutorial-view.png");
      }
      await page.getByRole("button", { name: "下一节 →" }).click();
    }
    assert.deepEqual(counts, [5, 7, 7, 7, 7, 8, 5, 5]);
    assert.equal(new Set(seen).size, 15);
    assert.equal(await page.locator(".placeholder-text").count(), 0);

    assert.equal(await head(page).textContent(), "⌨️ 附录A: 快捷键速查参考信息");
    assert.equal(await page.locator(".tut-keys tbody tr").count(), 4);
    await screenshot(page, "tutorial-shortcuts.png");
    await page.getByRole("button", { name: "下一节 →" }).click();
    assert.equal(await footPos(page).textContent(), "10 / 10");
    assert.equal(await page.getByRole("button", { name: "下一节 →" }).isDisabled(), true);
    assert.equal(await page.locator(".tut-faq .card").count(), 2);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("a screenshot that fails to load leaves one placeholder; a new visit starts at the first scene", async () => {
    const { context, page } = await newPage(browser, { width: 1400, height: 900 });
    await page.route("**/tutorial/s03-edit-mode.png", (route) => route.fulfill({ status: 404, body: "" }));
    await page.goto(server.url + "/");
    await page.locator(".nav-item", { hasText: "使用教程" }).click();
    await page.locator(".tut-nav-item", { hasText: "每日工作" }).click();
    const frame = page.locator(".tut-shot").nth(1);
    await frame.locator(".placeholder-text").waitFor();
    assert.equal(await frame.locator(".placeholder-text").count(), 1);
    assert.equal(await frame.locator(".placeholder-text").textContent(), "📷 待添加截图: s03-edit-mode.png");
    assert.equal(await frame.locator("img").isHidden(), true);
    assert.deepEqual((await shotSizes(page))[0].slice(1), [1920, 1128]);

    await page.locator(".nav-item", { hasText: "周报总览" }).click();
    await page.locator(".nav-item", { hasText: "使用教程" }).click();
    assert.equal(await footPos(page).textContent(), "1 / 10");
    await context.close();
  });
});

// ---------- the promotional image page ----------

const POLICY = readFileSync(resolve("web/csp-policy.txt"), "utf8").trim();
const hashOf = (text) => `'sha256-${createHash("sha256").update(text).digest("base64")}'`;

function walk(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? walk(join(dir, e.name)) : [join(dir, e.name)],
  );
}

// The page as the shell's page protocol answers it: a fresh nonce on each style
// element and a policy whose script-src names every script asset and the page's
// inline script by hash.
function protocolAnswer(html) {
  const nonce = String(randomInt(1, 2 ** 48));
  const body = html.replace(/<style>/g, `<style nonce="${nonce}">`);
  const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => hashOf(m[1]));
  const scripts = walk(DIST)
    .filter((f) => f.endsWith(".js"))
    .map((f) => hashOf(readFileSync(f)));
  const policy = POLICY.split(";")
    .map((d) => d.trim())
    .map((d) => {
      if (d.startsWith("script-src")) return [d, ...scripts, ...inline].join(" ");
      if (d.startsWith("style-src")) return `${d} 'nonce-${nonce}'`;
      return d;
    })
    .join("; ");
  return { body, policy, inline };
}

async function openPromo() {
  const { context, page } = await newPage(browser, { width: 1400, height: 1000 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  const answer = protocolAnswer(readFileSync(join(DIST, "promo-generator.html"), "utf8"));
  await page.route("**/promo-generator.html", (route) =>
    route.fulfill({
      status: 200,
      body: answer.body,
      headers: { "content-type": "text/html; charset=utf-8", "content-security-policy": answer.policy },
    }),
  );
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`),
    );
  });
  await page.goto(server.url + "/promo-generator.html");
  await page.waitForFunction(() => typeof window.html2canvas === "function");
  return { context, page, errors, answer };
}

const toastText = (page) => page.locator("#toast").textContent();

async function pngSize(download) {
  const path = await download.path();
  const png = readFileSync(path);
  assert.equal(png.subarray(1, 4).toString("ascii"), "PNG");
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
}

describe("promotional image page", () => {
  test("lays out five 540x720 images under the page's policy and saves each as a 1080x1440 PNG", async () => {
    const { context, page, errors, answer } = await openPromo();
    assert.equal(answer.inline.length, 0);
    assert.equal(await page.title(), "Scribwell · 小红书宣传图生成器");
    const sizes = await page.$$eval(".frame > .page", (els) =>
      els.map((el) => [el.id, el.offsetWidth, el.offsetHeight, el.getBoundingClientRect().width]),
    );
    assert.deepEqual(
      sizes,
      [1, 2, 3, 4, 5].map((n) => [`page-${n}`, 540, 720, 270]),
    );
    // The styles took: the cover's gradient and the features' two-column grid.
    assert.match(
      await page.locator("#page-1").evaluate((el) => getComputedStyle(el).backgroundImage),
      /linear-gradient/,
    );
    assert.equal(await page.locator("#page-3 .feat").count(), 8);
    await screenshot(page, "promo-page.png");

    const [cover] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("button", { name: "导出封面" }).click(),
    ]);
    assert.equal(cover.suggestedFilename(), "Scribwell_封面_1080x1440.png");
    assert.deepEqual(await pngSize(cover), [1080, 1440]);
    await copyFile(await cover.path(), join(ARTIFACTS, "promo-cover-export.png"));
    await page.waitForFunction(() => document.getElementById("toast").textContent === "✅ 图1 已下载！");

    // A click on a preview saves the same file as its toolbar button.
    const [features] = await Promise.all([
      page.waitForEvent("download"),
      page.locator(".frame[data-page='3']").click(),
    ]);
    assert.equal(features.suggestedFilename(), "Scribwell_功能介绍_1080x1440.png");
    assert.deepEqual(await pngSize(features), [1080, 1440]);
    await copyFile(await features.path(), join(ARTIFACTS, "promo-features-export.png"));

    assert.equal(await page.locator("[id^='page-']").count(), 5);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("saves all five in order, about 600 ms apart, and ends with the summary message", async () => {
    const { context, page } = await openPromo();
    const files = [];
    const saved = [];
    page.on("download", (d) => {
      const n = files.push(d.suggestedFilename());
      saved.push(d.path().then((p) => copyFile(p, join(ARTIFACTS, `promo-export-${n}.png`))));
    });
    const messages = [];
    await page.exposeFunction("__noteToast", (t) => messages.push(t));
    await page.evaluate(() => {
      // Each save's time on the page's own clock, whose timers never fire early
      // however busy the machine; download events may reach the test bunched up.
      window.__savedAt = [];
      document.addEventListener(
        "click",
        (e) => e.target instanceof HTMLAnchorElement && e.target.download && window.__savedAt.push(e.timeStamp),
        true,
      );
      const toast = document.getElementById("toast");
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) window.__noteToast(n.textContent);
      }).observe(toast, { childList: true });
    });
    await page.getByRole("button", { name: "📥 一键导出全部（5张）" }).click();
    await page.waitForFunction(
      () => document.getElementById("toast").textContent === "🎉 全部 5 张图片已导出！",
      null,
      { timeout: 30000 },
    );
    // The last downloads may reach the test after the page is done.
    while (files.length < 5) await page.waitForEvent("download");
    assert.deepEqual(
      files,
      ["封面", "痛点共鸣", "功能介绍", "用户证言", "快速上手"].map((w) => `Scribwell_${w}_1080x1440.png`),
    );
    await Promise.all(saved);
    const at = await page.evaluate(() => window.__savedAt);
    assert.equal(at.length, 5);
    for (let i = 1; i < at.length; i++) assert.ok(at[i] - at[i - 1] >= 850, `gap before file ${i + 1}`);
    assert.equal(messages[0], "正在导出第 1/5 张…");
    assert.ok(messages.includes("正在生成图3…"));
    assert.ok(messages.includes("✅ 图5 已下载！"));
    await context.close();
  });

  test("a failed rendering says why and leaves no copy behind; an unknown image is named", async () => {
    const { context, page } = await openPromo();
    page.on("console", () => {});
    await page.evaluate(() => {
      window.html2canvas = () => Promise.reject(new Error("canvas exploded"));
    });
    await page.evaluate(() => window.exportPage(2));
    assert.equal(await toastText(page), "❌ 导出失败: canvas exploded");
    assert.equal(await page.locator("[id='page-2']").count(), 1);
    assert.equal(await page.locator("body > .page").count(), 0);

    await page.evaluate(() => window.exportPage(9));
    assert.equal(await toastText(page), "找不到页面 9");
    await context.close();
  });
});
