// The frame's start-up: which screen a page shows, the consent, the shell
// events and the keyboard shortcuts.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { extname, join } from "node:path";
import { DIST, aroundFile, fakeShellScript, newPage, seedStorage, settle } from "./harness.mjs";
import { ENTRIES, NOW, SEED, TIMEZONE } from "./frame-fixture.mjs";

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

async function open({ shell = null, url = "/", seed = SEED, init = null } = {}) {
  const { context, page } = await newPage(browser, { timezoneId: TIMEZONE });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  if (shell) await context.addInitScript(fakeShellScript(...shell));
  if (init) await context.addInitScript(init);
  await page.clock.setFixedTime(NOW);
  await seedStorage(page, server.url + url, seed);
  return { context, page, errors };
}

const calls = (page, cmd) => page.evaluate((cmd) => window.__swCalls.filter((c) => c.cmd === cmd), cmd);

describe("screen choice", () => {
  test("a local development host goes straight to the main layout", async () => {
    const { context, page } = await open();
    await page.locator(".app-shell").waitFor();
    assert.equal(await page.locator(".consent-layer").count(), 0);
    assert.equal(await page.locator(".tb-bc .cur").textContent(), "周报总览");
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "amber");
    assert.equal(await page.evaluate(() => localStorage.getItem("sw-theme")), "amber");
    await context.close();
  });

  test("any other host outside the shell shows only the notice", async () => {
    const { context, page } = await newPage(browser);
    await page.route("http://scribwell.test/**", async (route) => {
      const path = new URL(route.request().url()).pathname;
      const file = join(DIST, path === "/" ? "index.html" : path);
      const type = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" }[extname(file)];
      await route.fulfill({ body: await readFile(file), contentType: type ?? "application/octet-stream" });
    });
    await page.goto("http://scribwell.test/");
    await page.getByText("请在桌面应用中运行").waitFor();
    assert.equal(
      await page.locator(".notice-text").textContent(),
      "Scribwell是桌面应用程序，请在安装后通过桌面快捷方式启动。",
    );
    assert.equal(await page.locator(".app-shell, .consent-layer").count(), 0);
    await context.close();
  });

  test("the floating window shows neither consent nor layout, yet applies the theme and listens", async () => {
    const { context, page } = await open({
      shell: [{}],
      url: "/index.html?mode=floating",
      seed: { ...SEED, "sw-theme": "sakura" },
    });
    await page.waitForFunction(() => document.body.classList.contains("floating-mode"));
    assert.equal(await page.locator(".app-shell, .consent-layer").count(), 0);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "sakura");
    // The floating page's own listener comes with its first render.
    await page.waitForFunction(() => window.__swCalls.some((c) => c.args.event === "floating-collapsed"));
    const listened = (await calls(page, "plugin:event|listen")).map((c) => c.args.event).sort();
    assert.deepEqual(
      [...new Set(listened)],
      ["entry-submitted", "floating-collapsed", "open-quick-entry", "storage-state"],
    );
    await context.close();
  });
});

describe("privacy consent inside the shell", () => {
  test("agreeing needs the tick, stores the consent and moves on; later starts skip it", async () => {
    const { context, page } = await open({ shell: [{}] });
    await page.locator(".consent-layer").waitFor();
    assert.equal(await page.locator(".app-shell").count(), 0);
    const accept = page.getByRole("button", { name: "同意并继续" });
    assert.equal(await accept.isDisabled(), true);
    // The whole row toggles the box.
    await page.getByText("了解数据的收集、使用与存储方式").click();
    assert.equal(await accept.isDisabled(), false);
    await page.getByText("了解数据的收集、使用与存储方式").click();
    assert.equal(await accept.isDisabled(), true);
    await page.locator(".consent-agree input").check();
    await accept.click();
    await page.locator(".app-shell").waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("sw-privacy-consent")), "true");
    await page.reload();
    await page.locator(".app-shell").waitFor();
    assert.equal(await page.locator(".consent-layer").count(), 0);
    await context.close();
  });

  test("the link asks the shell to open the privacy page; refusing exits with 0", async () => {
    const { context, page } = await open({ shell: [{}] });
    await page.locator(".consent-layer").waitFor();
    const popups = [];
    page.on("popup", (p) => popups.push(p));
    await page.locator(".consent-link").click();
    const opened = await calls(page, "open_url");
    assert.equal(opened.length, 1);
    assert.match(opened[0].args.url, /^https:\/\/[^/]+\/privacy\.html$/);
    assert.equal(await page.locator(".consent-link").textContent(), opened[0].args.url);
    assert.equal(popups.length, 0);
    await page.getByRole("button", { name: "拒绝并关闭" }).click();
    assert.equal(await page.evaluate(() => window.__swExitCode), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem("sw-privacy-consent")), null);
    await context.close();
  });

  test("a refused storage write still moves on, and the next start asks again", async () => {
    const refuse = `(() => {
      const set = Storage.prototype.setItem;
      Storage.prototype.setItem = function (k, v) {
        if (k === "sw-privacy-consent") throw new DOMException("full", "QuotaExceededError");
        return set.call(this, k, v);
      };
    })();`;
    const { context, page, errors } = await open({ shell: [{}], init: refuse });
    await page.locator(".consent-agree input").check();
    await page.getByRole("button", { name: "同意并继续" }).click();
    await page.locator(".app-shell").waitFor();
    await page.reload();
    await page.locator(".consent-layer").waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe("shell events", () => {
  test("open-quick-entry opens the dialog; entry-submitted reloads the stored list", async () => {
    const { context, page } = await open({ shell: [{}], seed: { ...SEED, "sw-privacy-consent": "true" } });
    await page.locator(".app-shell").waitFor();
    await page.waitForFunction(() => window.__swCalls.filter((c) => c.cmd === "plugin:event|listen").length >= 2);
    await page.evaluate(() => window.__swEmit("open-quick-entry"));
    await page.getByRole("dialog", { name: "快捷录入" }).waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await page.getByRole("dialog", { name: "快捷录入" }).count(), 0);

    const badge = page.locator(".nav-item", { hasText: "周报总览" }).locator(".nav-badge");
    assert.equal(await badge.textContent(), "3");
    // Absent or empty lists change nothing.
    for (const text of [null, "", "[]", "{}", "not json", '[1, "x"]']) {
      await page.evaluate(
        (t) => (t === null ? localStorage.removeItem("sw-entries") : localStorage.setItem("sw-entries", t)),
        text,
      );
      await page.evaluate(() => window.__swEmit("entry-submitted"));
      assert.equal(await badge.textContent(), "3");
    }
    // A broken item does not bring the page down.
    const more = [
      { ...ENTRIES[0], id: "e9", content: "新增一条" },
      { ...ENTRIES[1], id: "e8", tags: "t1", content: 7 },
      null,
      ...ENTRIES,
    ];
    await page.evaluate((list) => localStorage.setItem("sw-entries", JSON.stringify(list)), more);
    await page.evaluate(() => window.__swEmit("entry-submitted"));
    await page.waitForFunction(() => document.querySelector(".nav-badge")?.textContent === "5");
    await page.keyboard.press("Control+Slash");
    await page.getByPlaceholder("搜索工作记录、标签或日期...").fill("新增");
    assert.equal(await page.locator(".search-count").textContent(), "1 条");
    assert.equal(await page.locator(".crash-screen").count(), 0);
    await context.close();
  });
});

describe("keyboard shortcuts", () => {
  test("defaults act from inside a text field and do not type their character", async () => {
    const { context, page } = await open();
    await page.locator(".app-shell").waitFor();
    await page.getByRole("button", { name: "+ 添加标签" }).click();
    const field = page.getByPlaceholder("标签名称");
    await field.fill("ab");
    await field.press("Control+Slash");
    await page.locator(".search-panel").waitFor();
    assert.equal(await field.inputValue(), "ab");
    // Opened by the shortcut: top right, 16 px from the right edge.
    await settle(page);
    const box = await page.locator(".search-panel").boundingBox();
    assert.equal(Math.round(1920 - box.x - box.width), 16);
    assert.equal(Math.round(box.y), 8);
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".search-panel").count(), 0);

    await field.press("Control+Shift+KeyN");
    await page.getByRole("dialog", { name: "快捷录入" }).waitFor();
    assert.equal(await field.inputValue(), "ab");
    await page.keyboard.press("Escape");
    // Ctrl+Alt+Shift+N is another combination.
    await page.keyboard.press("Control+Alt+Shift+KeyN");
    assert.equal(await page.getByRole("dialog", { name: "快捷录入" }).count(), 0);
    await context.close();
  });

  test("stored bindings count from the next key press; the header hint follows them", async () => {
    const { context, page } = await open();
    await page.locator(".app-shell").waitFor();
    assert.equal(await page.locator(".tb-srch kbd").textContent(), "Ctrl+/");
    await page.evaluate(() =>
      localStorage.setItem("sw-keybindings", JSON.stringify({ search: "Ctrl + Shift + K", quickEntry: "" })),
    );
    await page.keyboard.press("Control+Slash");
    assert.equal(await page.locator(".search-panel").count(), 0);
    await page.keyboard.press("Control+Shift+KeyK");
    await page.locator(".search-panel").waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".tb-srch kbd").textContent(), "Ctrl+Shift+K");
    // An empty binding falls back to its default.
    await page.keyboard.press("Control+Shift+KeyN");
    await page.getByRole("dialog", { name: "快捷录入" }).waitFor();
    await page.keyboard.press("Escape");
    // One combination bound to both opens both.
    await page.evaluate(() =>
      localStorage.setItem("sw-keybindings", JSON.stringify({ search: "Alt+J", quickEntry: "Alt + J" })),
    );
    await page.keyboard.press("Alt+KeyJ");
    await page.getByRole("dialog", { name: "快捷录入" }).waitFor();
    await page.locator(".search-panel").waitFor();
    await context.close();
  });

  test("Escape while an input method composes keeps the search and its text", async () => {
    const { context, page } = await open();
    await page.locator(".app-shell").waitFor();
    await page.keyboard.press("Control+Slash");
    const input = page.getByPlaceholder("搜索工作记录、标签或日期...");
    await input.waitFor();
    await page.waitForFunction(() => document.activeElement?.classList.contains("search-input"));
    await input.fill("zhou");
    for (const init of [
      { key: "Escape", isComposing: true },
      { key: "Process", code: "Escape" },
    ]) {
      await input.evaluate(
        (el, init) => el.dispatchEvent(new KeyboardEvent("keydown", { ...init, bubbles: true })),
        init,
      );
    }
    assert.equal(await page.locator(".search-panel").count(), 1);
    assert.equal(await input.inputValue(), "zhou");
    await input.press("Escape");
    assert.equal(await page.locator(".search-panel").count(), 0);
    await context.close();
  });
});
