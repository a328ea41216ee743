// What the page says about its storage, with the shell's answers played by a
// fake: a start without the stored records, a disk that stops taking saves
// and takes them again, and saves that storage refuses in both windows.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { aroundFile, fakeShellScript, newPage, screenshot, seedStorage } from "./harness.mjs";
import { NOW, SEED, TIMEZONE } from "./frame-fixture.mjs";

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

const STATUS = {
  current_version: "2.9.2",
  force_update: false,
  is_downgrade: false,
  latest_version: "2.9.2",
  needs_update: false,
  notice: "暂无公告",
};
const RETURNING = { ...SEED, "sw-privacy-consent": "true", "sw-last-changelog-ver": "2.9.2" };
const READ_ONLY =
  "数据文件夹“/home/u/.local/share/Scribwell/webview/localstorage”无法写入（磁盘是只读的），这次的修改不会保存到磁盘。请检查它的权限，或者磁盘是否只读。";
const DAMAGED =
  "本地数据文件已损坏，程序无法读取其中的记录。原文件没有删除，已完整保留为“/home/u/.local/share/Scribwell/webview/localstorage/app_localhost_0.localstorage.damaged-2026-07-29-031500”；本次以空白数据启动。";

// The records' figures of a status; what this page says does not depend on them.
const FIGURES = {
  free_bytes: 40e9,
  records_bytes: 2e6,
  records_path: "/home/u/.local/share/Scribwell/webview/records.sqlite",
  warn_below_bytes: 10e6,
};

async function open({ storage, seed = {}, url = "/", width = 1440, height = 900 }) {
  const { context, page } = await newPage(browser, { timezoneId: TIMEZONE, width, height });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await context.addInitScript(fakeShellScript({ init_check: STATUS, storage_status: { ...FIGURES, ...storage } }));
  await page.clock.setFixedTime(NOW);
  await seedStorage(page, server.url + url, seed);
  return { context, page, errors };
}

const SAMPLE = "完成上半年合同电子化扫描";

// A first start's consent and what's-new dialog, then the main layout.
async function throughFirstStart(page) {
  await page.locator(".consent-agree input").check();
  await page.getByRole("button", { name: "同意并继续" }).click();
  await page.getByRole("dialog", { name: "新版本说明" }).getByRole("button", { name: "知道了" }).click();
  await page.locator(".app-shell").waitFor();
}

// One pixel of a screenshot as [r, g, b].
function pixel(file, x, y) {
  const out = execFileSync("convert", [`${file}[1x1+${x}+${y}]`, "-depth", "8", "txt:-"], { encoding: "utf8" });
  return /\((\d+),(\d+),(\d+)/.exec(out.split("\n")[1]).slice(1).map(Number);
}

// The element's own background colour as [r, g, b], and a point inside its padding.
async function painted(locator) {
  const box = await locator.boundingBox();
  const colour = await locator.evaluate((el) => getComputedStyle(el).backgroundColor);
  return {
    rgb: colour.match(/\d+/g).slice(0, 3).map(Number),
    x: Math.round(box.x + 4),
    y: Math.round(box.y + box.height / 2),
  };
}

test("a start that cannot save says so first, then neither passes for a fresh installation nor takes a save", async () => {
  const { context, page, errors } = await open({ storage: { writable: false, message: READ_ONLY, notices: [] } });
  try {
    const screen = page.getByRole("alertdialog", { name: "这次的修改无法保存" });
    await screen.waitFor();
    assert.equal(await page.locator(".consent-layer, .app-shell").count(), 0);
    assert.match(await screen.textContent(), /无法写入（磁盘是只读的）/);
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
    const go = await painted(page.getByRole("button", { name: "仍然继续（不保存）" }));
    const shot = await screenshot(page, "storage-start-read-only.png");
    const seen = pixel(shot, go.x, go.y);
    assert.ok(Math.max(...seen.map((v, i) => Math.abs(v - go.rgb[i]))) <= 8, `${seen} where the button is ${go.rgb}`);
    await page.getByRole("button", { name: "仍然继续（不保存）" }).click();
    // The consent could not be stored: it is asked, after the warning.
    await throughFirstStart(page);
    assert.equal(await page.getByRole("alert").first().textContent(), READ_ONLY);
    assert.equal(await page.getByText(SAMPLE).count(), 0, "sample entries as if new");

    await page.keyboard.press("Control+Shift+N");
    const dialog = page.getByRole("dialog", { name: "快捷录入" });
    await dialog.locator("textarea").fill("这条存不下");
    await dialog.getByRole("button", { name: "保存 · Ctrl+Enter" }).click();
    await dialog.getByTestId("qe-save-error").waitFor();
    assert.match(await dialog.getByTestId("qe-save-error").textContent(), /^保存失败：数据无法写入磁盘/);
    assert.equal(await dialog.locator("textarea").inputValue(), "这条存不下");
    assert.equal(await page.evaluate(() => localStorage.getItem("sw-entries")), null);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("a damaged database kept aside: where the copy is, before the consent, and an empty start", async () => {
  const { context, page } = await open({ storage: { writable: true, message: "", notices: [DAMAGED] } });
  try {
    const screen = page.getByRole("alertdialog", { name: "本地数据文件已损坏" });
    await screen.waitFor();
    assert.ok((await screen.textContent()).includes(DAMAGED));
    await page.getByRole("button", { name: "知道了，继续" }).click();
    await throughFirstStart(page);
    assert.equal(await page.getByText(SAMPLE).count(), 0);
    assert.equal(await page.getByTestId("storage-notices").count(), 0, "the copy was told once, at start");
  } finally {
    await context.close();
  }
});

test("a disk that fills while the program runs: said at once, saves kept in their form, and said when room is back", async () => {
  const { context, page } = await open({ storage: { writable: true, message: "", notices: [] }, seed: RETURNING });
  try {
    await page.locator(".app-shell").waitFor();
    assert.equal(await page.getByTestId("storage-notices").count(), 0);
    const full = "磁盘空间不足：数据文件夹“/data”所在的磁盘只剩 3.5 MB，记录的修改可能无法保存。请先清理磁盘空间。";
    await page.evaluate((message) => window.__swEmit("storage-state", { message, writable: false }), full);
    await page.getByRole("alert").waitFor();
    assert.equal(await page.getByRole("alert").textContent(), full);

    await page.keyboard.press("Control+Shift+N");
    const dialog = page.getByRole("dialog", { name: "快捷录入" });
    await dialog.locator("textarea").fill("等磁盘有空间再存");
    await dialog.locator("textarea").press("Control+Enter");
    await dialog.getByTestId("qe-save-error").waitFor();
    const before = await page.evaluate(() => localStorage.getItem("sw-entries"));

    await page.evaluate(() => window.__swEmit("storage-state", { message: "", writable: true }));
    await page.getByText("数据文件夹又可以写入了，修改会照常保存。").waitFor();
    await dialog.locator("textarea").press("Control+Enter");
    await dialog.waitFor({ state: "detached" });
    const after = await page.evaluate(() => JSON.parse(localStorage.getItem("sw-entries")));
    assert.equal(after.length, JSON.parse(before).length + 1);
    assert.equal(after[0].content, "等磁盘有空间再存");
    assert.equal(await page.getByRole("alert").count(), 0, "the refused save was answered by the one that landed");
  } finally {
    await context.close();
  }
});

test("the floating panel keeps its text and says why when the storage is full", async () => {
  const { context, page } = await open({
    storage: { writable: true, message: "", notices: [] },
    seed: RETURNING,
    url: "/index.html?mode=floating",
    width: 400,
    height: 620,
  });
  try {
    await page.locator(".floating-ball").click();
    await page.getByLabel("内容").fill("满了");
    // Fill what is left of Chromium's quota.
    await page.evaluate(() => {
      let n = 1 << 22;
      for (let i = 0; n > 0; i++) {
        try {
          localStorage.setItem(`filler-${i}`, "x".repeat(n));
        } catch {
          n >>= 1;
        }
      }
    });
    await page.getByRole("button", { name: "保存 · Ctrl+Enter" }).click();
    await page.getByRole("alert").waitFor();
    assert.equal(await page.getByRole("alert").textContent(), "保存失败：本地存储空间已满，最近的修改没有保存");
    assert.equal(await page.getByLabel("内容").inputValue(), "满了");
    const calls = await page.evaluate(() => window.__swCalls.map((c) => c.cmd));
    assert.equal(calls.includes("submit_from_floating"), false);
  } finally {
    await context.close();
  }
});
