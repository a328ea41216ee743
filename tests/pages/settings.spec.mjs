// The settings view: its cards, rebinding a shortcut and using it, the content
// update and the privacy page.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { aroundFile, fakeShellScript, newPage, screenshot, seedStorage, startupStatus } from "./harness.mjs";
import { NOW, SEED, TIMEZONE } from "./frame-fixture.mjs";

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

const STATUS = startupStatus();
const INSIDE = { ...SEED, "sw-privacy-consent": "true", "sw-last-changelog-ver": "2.9.2" };

// shell: null opens the page as the development host does, outside the shell.
async function openSettings({ shell = null, seed = SEED } = {}) {
  const { context, page } = await newPage(browser, { timezoneId: TIMEZONE });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  if (shell) await context.addInitScript(fakeShellScript({ init_check: STATUS, get_app_version: "2.9.2", ...shell }));
  await page.clock.setFixedTime(NOW);
  await seedStorage(page, server.url + "/", seed);
  await page.locator(".app-shell").waitFor();
  await page.locator(".nav-item", { hasText: "设置" }).click();
  await page.getByRole("heading", { name: "设置" }).waitFor();
  return { context, page, errors };
}

const calls = (page, cmd) => page.evaluate((cmd) => window.__swCalls.filter((c) => c.cmd === cmd), cmd);
const settle = (page) => page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
const cap = (page, action) => page.locator(`[data-action=${action}] kbd`);
const stored = (page) => page.evaluate(() => localStorage.getItem("sw-keybindings"));
const quickEntry = (page) => page.getByRole("dialog", { name: "快捷录入" });

describe("settings view", () => {
  test("inside the shell: version, cards in order, privacy page through the shell", async () => {
    const { context, page, errors } = await openSettings({ shell: {}, seed: INSIDE });
    await page.getByTestId("app-version").getByText("v2.9.2").waitFor();
    assert.equal(await page.locator(".tb-bc .cur").textContent(), "设置");
    assert.equal(await page.getByText("应用版本与更新管理").count(), 1);
    const order = await page.evaluate(() =>
      [...document.querySelector(".page-container").children].map(
        (el) => el.querySelector("h2, h3")?.textContent ?? el.dataset.testid ?? "",
      ),
    );
    assert.deepEqual(order, [
      "设置",
      "info-card",
      "快捷键",
      "应用更新",
      "内容更新",
      "🤖 AI 服务配置",
      "🔄 多端同步",
      "数据管理",
    ]);
    assert.equal((await calls(page, "get_app_version")).length, 1);
    const width = await page.locator(".page-container").evaluate((el) => el.getBoundingClientRect().width);
    assert.ok(width <= 640, `view is ${width} px wide`);

    const popups = [];
    page.on("popup", (p) => popups.push(p));
    await page.getByRole("button", { name: "📄 隐私政策" }).click();
    const opened = await calls(page, "open_url");
    assert.equal(opened.length, 1);
    assert.match(opened[0].args.url, /^https:\/\/[^/]+\/privacy\.html$/);
    assert.equal(popups.length, 0);

    await page.mouse.move(1900, 1060);
    await settle(page);
    await screenshot(page, "settings-view.png");
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("outside the shell: v... and the privacy page in a new browser window", async () => {
    const { context, page } = await openSettings();
    assert.equal(await page.getByTestId("app-version").textContent(), "当前版本：v...");
    await context.route("https://**/privacy.html", (route) =>
      route.fulfill({ body: "privacy", contentType: "text/html" }),
    );
    const [popup] = await Promise.all([
      page.waitForEvent("popup"),
      page.getByRole("button", { name: "📄 隐私政策" }).click(),
    ]);
    assert.match(popup.url(), /^https:\/\/[^/]+\/privacy\.html$/);
    await context.close();
  });
});

describe("shortcut editor", () => {
  test("a recorded combination is stored spaced and opens the dialog from the next press", async () => {
    const { context, page, errors } = await openSettings();
    assert.equal(await cap(page, "quickEntry").textContent(), "Ctrl+Shift+N");
    assert.equal(await cap(page, "search").textContent(), "Ctrl+/");
    await page.getByRole("button", { name: "修改快速录入" }).click();
    assert.equal(await cap(page, "quickEntry").textContent(), "按下新快捷键…");
    // The root view's shortcuts are silent while recording.
    await page.keyboard.down("Control");
    await page.keyboard.down("Shift");
    assert.equal(await cap(page, "quickEntry").textContent(), "按下新快捷键…");
    await page.keyboard.press("KeyK");
    await page.keyboard.up("Shift");
    await page.keyboard.up("Control");
    assert.equal(await cap(page, "quickEntry").textContent(), "Ctrl + Shift + K");
    assert.deepEqual(JSON.parse(await stored(page)), { quickEntry: "Ctrl + Shift + K" });
    assert.equal(await quickEntry(page).count(), 0);

    await page.keyboard.press("Control+Shift+KeyN");
    assert.equal(await quickEntry(page).count(), 0);
    await page.keyboard.press("Control+Shift+KeyK");
    await quickEntry(page).waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await quickEntry(page).count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("while recording no shortcut acts; Escape and 取消 keep what was stored", async () => {
    const seed = { ...SEED, "sw-keybindings": JSON.stringify({ search: "Alt + S", extra: "kept" }) };
    const { context, page } = await openSettings({ seed });
    assert.equal(await cap(page, "search").textContent(), "Alt + S");
    await page.getByRole("button", { name: "修改全局搜索" }).click();
    await page.keyboard.press("Escape");
    assert.equal(await cap(page, "search").textContent(), "Alt + S");
    await page.getByRole("button", { name: "修改全局搜索" }).click();
    await page.getByRole("button", { name: "取消修改全局搜索" }).click();
    assert.equal(await cap(page, "search").textContent(), "Alt + S");

    // Recording moves to the other row; the search's own shortcut does not open the search.
    await page.getByRole("button", { name: "修改全局搜索" }).click();
    await page.getByRole("button", { name: "修改快速录入" }).click();
    assert.equal(await cap(page, "search").textContent(), "Alt + S");
    await page.keyboard.press("Alt+KeyS");
    assert.equal(await page.locator(".search-panel").count(), 0);
    assert.deepEqual(JSON.parse(await stored(page)), { search: "Alt + S", extra: "kept", quickEntry: "Alt + S" });
    // One combination on both actions opens both.
    await page.keyboard.press("Alt+KeyS");
    await quickEntry(page).waitFor();
    await page.locator(".search-panel").waitFor();
    await context.close();
  });

  test("a combination with the + key answers to that key, never the space bar, also after a reload", async () => {
    const { context, page, errors } = await openSettings();
    await page.getByRole("button", { name: "修改快速录入" }).click();
    await page.keyboard.press("Control+NumpadAdd");
    await page.getByRole("button", { name: "修改全局搜索" }).click();
    await page.keyboard.press("Control+Shift+Equal");
    assert.deepEqual(JSON.parse(await stored(page)), { quickEntry: "Ctrl + Plus", search: "Ctrl + Shift + Plus" });
    const check = async () => {
      // The space bar would press a focused 修改 button.
      await page.evaluate(() => document.activeElement?.blur());
      assert.equal(await cap(page, "quickEntry").textContent(), "Ctrl + Plus");
      assert.equal(await cap(page, "search").textContent(), "Ctrl + Shift + Plus");
      await page.getByText("Ctrl+Shift+Plus").waitFor();
      await page.keyboard.press("Control+Space");
      await page.keyboard.press("Control+Shift+Space");
      assert.equal(await quickEntry(page).count(), 0);
      assert.equal(await page.locator(".search-panel").count(), 0);
      await page.keyboard.press("Control+NumpadAdd");
      await quickEntry(page).waitFor();
      await page.keyboard.press("Escape");
      await page.keyboard.press("Control+Shift+Equal");
      await page.locator(".search-panel").waitFor();
      await page.keyboard.press("Escape");
    };
    await check();
    await page.reload();
    await page.locator(".nav-item", { hasText: "设置" }).click();
    await check();
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("arrow keys and F-keys record with their names, and leaving the view ends a recording", async () => {
    const { context, page } = await openSettings();
    await page.getByRole("button", { name: "修改全局搜索" }).click();
    await page.keyboard.press("Alt+ArrowUp");
    assert.equal(await cap(page, "search").textContent(), "Alt + ↑");
    await page.getByRole("button", { name: "修改快速录入" }).click();
    await page.keyboard.press("Control+Alt+F5");
    assert.equal(await cap(page, "quickEntry").textContent(), "Ctrl + Alt + F5");
    await page.keyboard.press("Alt+ArrowUp");
    await page.locator(".search-panel").waitFor();
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "修改快速录入" }).click();
    await page.locator(".nav-item", { hasText: "时间线" }).click();
    await page.keyboard.press("Control+Alt+F5");
    await quickEntry(page).waitFor();
    assert.deepEqual(JSON.parse(await stored(page)), { search: "Alt + ↑", quickEntry: "Ctrl + Alt + F5" });
    await context.close();
  });
});

describe("content update card", () => {
  test("stores the parts of a usable answer and shows the outcome", async () => {
    const data = JSON.stringify({ templates: [], preset_tags: [{ name: "研发" }], changelog: "## 2.9.3\n- 修复" });
    const { context, page } = await openSettings({ shell: { check_content_update: { ok: true, data } }, seed: INSIDE });
    const card = page.getByTestId("content-update-card");
    assert.equal(await card.getByRole("status").textContent(), "点击按钮检查");
    await card.getByRole("button", { name: "检查内容更新" }).click();
    await card.getByText("内容已更新").waitFor();
    assert.equal(await card.getByRole("status").evaluate((el) => getComputedStyle(el).color), "rgb(52, 211, 153)");
    const keys = await page.evaluate(() =>
      ["sw-templates", "sw-preset-tags", "sw-changelog"].map((k) => localStorage.getItem(k)),
    );
    assert.deepEqual(keys, ["[]", '[{"name":"研发"}]', "## 2.9.3\n- 修复"]);
    await context.close();
  });

  test("a refused command reads as a network failure", async () => {
    const { context, page } = await openSettings({ shell: {}, seed: INSIDE });
    await page.evaluate(() => (window.__swShell.rejects.check_content_update = "dispatcher gone"));
    const card = page.getByTestId("content-update-card");
    await card.getByRole("button", { name: "检查内容更新" }).click();
    await card.getByText("网络异常，无法检查内容更新").waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("sw-changelog")), null);
    await context.close();
  });
});
