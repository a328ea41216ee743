// The quick-entry dialog of the main window and the floating window's page, in Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import { answerConfirm, aroundFile, fakeShellScript, newPage, screenshot, settle } from "./harness.mjs";

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

const storedEntries = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("sw-entries") ?? "[]"));
const storedTags = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("sw-tags") ?? "[]"));

async function mainPage() {
  const { context, page } = await newPage(browser, { width: 1440, height: 900 });
  await page.goto(`${server.url}/index.html`);
  await page.waitForSelector("text=TAG");
  return { context, page };
}

async function openDialog(page) {
  await page.keyboard.press("Control+Shift+N");
  const dialog = page.getByRole("dialog", { name: "快捷录入" });
  await dialog.waitFor();
  await settle(page); // the entrance animation scales the panel
  return dialog;
}

test("the shortcut opens the dialog with the template focused; Ctrl+Enter saves it as typed", async () => {
  const { context, page } = await mainPage();
  try {
    const dialog = await openDialog(page);
    const text = dialog.locator("textarea");
    await page.waitForFunction(() => document.activeElement?.tagName === "TEXTAREA");
    const template = await text.inputValue();
    assert.match(template, /^录入时间: \d{4}年\d{1,2}月\d{1,2}日 \d\d:\d\d\n事件: \n负责人：$/);

    await text.fill("  完成接口联调\n第二行  ");
    await dialog.getByRole("radio", { name: "下周计划" }).click();
    await dialog.getByRole("radio", { name: "重要" }).click();
    await dialog.getByLabel("小标题").fill(" 联调 ");
    await dialog.getByRole("button", { name: "25%" }).click();
    await dialog.getByRole("button", { name: "预览" }).click();
    await dialog.locator(".markdown-body").waitFor();
    await screenshot(page, "quick-dialog.png");
    await dialog.getByRole("button", { name: "编辑" }).click();

    await text.press("Control+Enter");
    await dialog.waitFor({ state: "detached" });
    const [entry] = await storedEntries(page);
    assert.equal(entry.content, "完成接口联调\n第二行");
    assert.equal(entry.heading, "联调");
    assert.equal(entry.category, "plan");
    assert.equal(entry.priority, "important");
    assert.equal(entry.progress, 25);
    assert.equal("dueDate" in entry, false, "an untouched date field gives no due date");
  } finally {
    await context.close();
  }
});

test("an empty text cannot be saved; Escape closes and the next opening starts afresh", async () => {
  const { context, page } = await mainPage();
  try {
    let dialog = await openDialog(page);
    const before = (await storedEntries(page)).length;
    await dialog.locator("textarea").fill(" \n  ");
    assert.equal(await dialog.getByRole("button", { name: "保存 · Ctrl+Enter" }).isDisabled(), true);
    await dialog.locator("textarea").press("Control+Enter");
    assert.equal(await dialog.isVisible(), true);
    await dialog.locator("textarea").press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal((await storedEntries(page)).length, before);

    dialog = await openDialog(page);
    assert.match(await dialog.locator("textarea").inputValue(), /^录入时间: /);
  } finally {
    await context.close();
  }
});

test("a drag or resize that ends outside keeps the dialog open; resizing stops at 500 by 400", async () => {
  const { context, page } = await mainPage();
  try {
    const dialog = await openDialog(page);
    await dialog.locator("textarea").fill("别丢了我");
    const panel = dialog.locator(".modal");

    // Shrink from the grip past the minimum, letting go over the layer.
    const grip = await dialog.getByTestId("qe-resize").boundingBox();
    await page.mouse.move(grip.x + 10, grip.y + 10);
    await page.mouse.down();
    await page.mouse.move(grip.x - 800, grip.y - 500, { steps: 8 });
    await page.mouse.up();
    assert.equal(await dialog.isVisible(), true);
    const small = await panel.boundingBox();
    assert.equal(Math.round(small.width), 500);
    assert.ok(small.height <= 400.5, `height ${small.height}`);
    assert.equal(
      await page.evaluate(
        ([x, y]) => document.elementFromPoint(x, y)?.classList.contains("modal-overlay"),
        [grip.x - 790, grip.y - 490],
      ),
      true,
      "the resize ended over the layer",
    );

    // Selecting text and letting go outside the dialog.
    const box = await dialog.locator("textarea").boundingBox();
    await page.mouse.move(box.x + box.width - 10, box.y + 10);
    await page.mouse.down();
    await page.mouse.move(1430, 890, { steps: 5 });
    await page.mouse.up();
    assert.equal(await dialog.isVisible(), true);
    assert.equal(await dialog.locator("textarea").inputValue(), "别丢了我");

    // Drag the header to the window's corner and let go over the layer.
    const title = await dialog.getByText("快捷录入", { exact: true }).boundingBox();
    await page.mouse.move(title.x + 5, title.y + 5);
    await page.mouse.down();
    await page.mouse.move(300, 200, { steps: 5 });
    await page.mouse.move(5, 5, { steps: 5 });
    await page.mouse.up();
    assert.equal(await dialog.isVisible(), true);
    const moved = await panel.boundingBox();
    assert.ok(Math.abs(moved.x - (small.x - title.x)) < 2, `moved to x=${moved.x}`);

    // A plain click on the layer still closes it, once the typed text may go.
    await page.mouse.click(1400, 880);
    assert.equal(await answerConfirm(page, true), "放弃已输入的内容？");
    await dialog.waitFor({ state: "detached" });
  } finally {
    await context.close();
  }
});

test("the floating page at 400 px: a click opens the panel, a save reloads the stored list first", async () => {
  const { context, page } = await newPage(browser, { width: 400, height: 620 });
  try {
    await page.addInitScript(fakeShellScript());
    await page.goto(`${server.url}/index.html?mode=floating`);
    const ball = page.locator(".floating-ball");
    await ball.waitFor();

    // A press that travels 5 px is a drag, not a click.
    const b = await ball.boundingBox();
    await page.mouse.move(b.x + 25, b.y + 25);
    await page.mouse.down();
    await page.mouse.move(b.x + 30, b.y + 25);
    await page.mouse.up();
    assert.equal(await page.locator(".floating-root").count(), 0);

    // Meanwhile the main window has saved an entry of its own.
    await page.evaluate(() => {
      const list = JSON.parse(localStorage.getItem("sw-entries") ?? "[]");
      list.unshift({
        id: "from-main",
        content: "主窗口的条目",
        tags: [],
        category: "progress",
        progress: 100,
        priority: "normal",
        date: "2026-07-27",
        createdAt: 1,
        updatedAt: 1,
        order: 0,
      });
      localStorage.setItem("sw-entries", JSON.stringify(list));
    });

    await page.mouse.move(b.x + 25, b.y + 25);
    await page.mouse.down();
    await page.mouse.move(b.x + 28, b.y + 28);
    await page.mouse.up();
    await page.locator(".floating-root").waitFor();
    // The window commands, apart from the page's question about its storage at start.
    const calls = () =>
      page.evaluate(() =>
        window.__swCalls.map((c) => c.cmd).filter((c) => !c.startsWith("plugin:") && c !== "storage_status"),
      );
    assert.deepEqual(await calls(), ["expand_floating"]);

    await page.getByRole("radio", { name: "风险/问题" }).click();
    assert.equal(await page.locator(".progress-pct").textContent(), "0%");
    await page.getByLabel("内容").fill("悬浮窗记录");
    await page.getByRole("button", { name: "选择标签" }).click();
    await page.locator(".chip", { hasText: "确定" }).waitFor();
    await screenshot(page, "quick-floating-panel.png");
    await page.locator(".chip", { hasText: "确定" }).click();

    // Escape collapses and keeps the text.
    await page.getByLabel("内容").press("Escape");
    await ball.waitFor();
    await ball.click();
    assert.equal(await page.getByLabel("内容").inputValue(), "悬浮窗记录");

    // The panel says it saved, then folds into the ball.
    await page.getByLabel("内容").press("Control+Enter");
    await page.getByText("已保存").waitFor();
    await ball.waitFor();
    const stored = await storedEntries(page);
    assert.equal(stored[0].content, "悬浮窗记录");
    assert.equal(stored[0].category, "risk");
    assert.equal(stored[0].progress, 0);
    assert.equal(stored[1].id, "from-main");
    assert.deepEqual((await calls()).slice(-3), ["expand_floating", "submit_from_floating", "collapse_floating"]);

    await ball.click();
    assert.equal(await page.getByLabel("内容").inputValue(), "");
    assert.equal(await page.getByText("已保存").count(), 0);
  } finally {
    await context.close();
  }
});

test("the floating page's tag picker follows the main window: a deleted tag goes, a new one comes", async () => {
  const { context, page: floating } = await newPage(browser, { width: 400, height: 620 });
  try {
    await floating.addInitScript(fakeShellScript());
    await floating.goto(`${server.url}/index.html?mode=floating`);
    await floating.locator(".floating-ball").click();
    const picker = floating.getByRole("dialog", { name: "选择标签" });
    await floating.getByRole("button", { name: "选择标签" }).click();
    await picker.getByRole("button", { name: "突发应急" }).click();
    await picker.getByRole("button", { name: "确定" }).click();
    await floating.getByRole("button", { name: "1 个标签" }).waitFor();

    // The main window, started after it on the same storage, deletes that tag and creates one.
    const main = await context.newPage();
    await main.goto(`${server.url}/index.html`);
    await main.getByRole("button", { name: "TAG" }).click();
    const panel = main.getByRole("dialog", { name: "标签管理" });
    const row = panel.getByTestId("tag-row").filter({ hasText: "突发应急" });
    await row.hover();
    await row.getByRole("button", { name: "删除" }).click();
    await answerConfirm(main, true);
    await panel.getByPlaceholder("输入标签名称...").fill("新来的标签");
    await panel.getByRole("button", { name: "添加" }).click();
    const created = (await storedTags(main)).find((t) => t.name === "新来的标签");

    // The deleted tag is no longer chosen, nor offered; the new one is.
    await floating.getByRole("button", { name: "选择标签" }).waitFor();
    await floating.getByRole("button", { name: "选择标签" }).click();
    await picker.getByRole("button", { name: "新来的标签" }).waitFor();
    assert.equal(await picker.getByRole("button", { name: "突发应急" }).count(), 0);
    await picker.getByRole("button", { name: "新来的标签" }).click();
    await picker.getByRole("button", { name: "确定" }).click();
    await floating.getByLabel("内容").fill("带新标签的记录");
    await floating.getByLabel("内容").press("Control+Enter");
    await floating.locator(".floating-ball").waitFor();
    const [saved] = await storedEntries(floating);
    assert.equal(saved.content, "带新标签的记录");
    assert.deepEqual(saved.tags, [created.id]);
  } finally {
    await context.close();
  }
});
