// Start-up status step, what's-new dialog, announcement banner and the
// application-update card, against a fake shell and a fake updater.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { aroundFile, fakeShellScript, newPage, screenshot, seedStorage, settle, startupStatus } from "./harness.mjs";
import { NOW, SEED, TIMEZONE } from "./frame-fixture.mjs";

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

// The shell's updater plugin behind the page's window.__SW__.updater. window.__swUpdater.plan
// decides what a check finds; with `gated` every step waits for __swUpdater.step().
const FAKE_UPDATER = `(() => {
  const ctl = { plan: { kind: "none" }, checks: 0, installs: 0, events: [], credits: 0, waiters: [] };
  window.__swUpdater = ctl;
  ctl.step = () => {
    const w = ctl.waiters.shift();
    if (w) w(); else ctl.credits++;
  };
  const gate = () => {
    if (!ctl.plan.gated) return Promise.resolve();
    if (ctl.credits > 0) { ctl.credits--; return Promise.resolve(); }
    return new Promise((r) => ctl.waiters.push(r));
  };
  const plans = new Map();
  window.__swShell.handlers["plugin:updater|check"] = async () => {
    ctl.checks++;
    const plan = ctl.plan;
    await gate();
    if (plan.kind === "none") return null;
    if (plan.kind === "fail") throw new Error(plan.text);
    const rid = ctl.checks;
    plans.set(rid, plan);
    return { version: plan.version, body: plan.body ?? "", currentVersion: "2.9.2", date: null, rawJson: {}, rid };
  };
  window.__swShell.handlers["plugin:updater|download_and_install"] = async ({ rid, channel }, shell) => {
    const plan = plans.get(rid);
    const chunks = plan.chunks ?? [400, 600];
    ctl.installs++;
    const emit = (e) => { ctl.events.push(e.event); shell.emit(channel, e); };
    emit({ event: "Started", data: { contentLength: chunks.reduce((a, b) => a + b, 0) } });
    for (const c of chunks) { await gate(); emit({ event: "Progress", data: { chunkLength: c } }); }
    await gate();
    if (plan.failInstall) throw new Error(plan.failInstall);
    emit({ event: "Finished" });
    return null;
  };
})();`;

const STATUS = startupStatus({ notice: "本周五 22:00 起服务器例行维护，约 30 分钟。" });
const CHANGELOG = {
  found: true,
  content: "## v2.9.2 更新内容\n\n- 新增设置页的快捷键编辑\n- 修复导出 PDF 时的分页问题",
};
const CONSENTED = { ...SEED, "sw-privacy-consent": "true" };

// `paused`: the page's timers wait until the test resumes its clock.
async function open({ answers = {}, rejects = {}, seed = CONSENTED, paused = false } = {}) {
  const { context, page } = await newPage(browser, { timezoneId: TIMEZONE });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await context.addInitScript(
    fakeShellScript({ init_check: STATUS, get_changelog: CHANGELOG, get_app_version: "2.9.2", ...answers }, rejects),
  );
  await context.addInitScript(FAKE_UPDATER);
  if (paused) {
    await page.clock.install({ time: NOW });
    await page.clock.pauseAt(NOW);
  } else await page.clock.setFixedTime(NOW);
  await seedStorage(page, server.url + "/", seed);
  return { context, page, errors };
}

const calls = (page, cmd) => page.evaluate((cmd) => window.__swCalls.filter((c) => c.cmd === cmd), cmd);
const line = (page) => page.getByTestId("startup-line");

describe("start-up status step", () => {
  test("a forced update shows only its screen; nothing found, then 退出程序 ends with 0", async () => {
    const forced = { ...STATUS, needs_update: true, force_update: true, latest_version: "3.0.0" };
    const { context, page, errors } = await open({ answers: { init_check: forced }, paused: true });
    await page.getByText("此版本已停止支持，必须更新").waitFor();
    assert.equal(await page.getByText("当前版本：2.9.2 → 最新版本：3.0.0").count(), 1);
    assert.equal(await line(page).textContent(), "正在初始化...");
    await screenshot(page, "forced-update.png");

    await page.getByRole("button", { name: "立即更新" }).click();
    await page.waitForFunction(
      () => document.querySelector("[data-testid=startup-line]")?.textContent === "未找到更新包，请手动下载",
    );
    assert.equal(await line(page).evaluate((el) => getComputedStyle(el).color), "rgb(220, 53, 69)");
    // It never hands over to the main layout, however long it is left.
    await page.clock.runFor(10 * 60_000);
    assert.equal(await page.locator(".app-shell").count(), 0);
    assert.equal(await page.getByRole("dialog").count(), 0);
    assert.equal((await calls(page, "get_changelog")).length, 0);

    await page.getByRole("button", { name: "退出程序" }).click();
    assert.equal(await page.evaluate(() => window.__swExitCode), 0);
    assert.deepEqual(await page.evaluate(() => window.__swShell.exits), [0]);
    assert.equal((await calls(page, "init_check")).length, 1);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("立即更新 downloads, installs and reloads into a fresh start-up check", async () => {
    const forced = { ...STATUS, needs_update: true, force_update: true, latest_version: "3.0.0" };
    const { context, page } = await open({ answers: { init_check: forced } });
    await page.getByText("此版本已停止支持，必须更新").waitFor();
    await page.evaluate(() => (window.__swUpdater.plan = { kind: "update", version: "3.0.0", gated: true }));
    const reloaded = page.waitForEvent("load");
    await page.getByRole("button", { name: "立即更新" }).click();
    assert.equal(await line(page).textContent(), "正在检查更新...");
    await page.evaluate(() => window.__swUpdater.step());
    await page.getByText("正在下载更新...").waitFor();
    for (let i = 0; i < 3; i++) await page.evaluate(() => window.__swUpdater.step());
    // Text and colour are read together: the reload follows a second later, and a
    // loaded machine may take that long between two looks.
    await page.waitForFunction(() => {
      const el = document.querySelector("[data-testid=startup-line]");
      return el?.textContent === "更新完成，即将重启..." && getComputedStyle(el).color === "rgb(13, 144, 79)";
    });
    // The reload runs the init scripts again, so the call log starts over.
    await reloaded;
    await page.getByText("此版本已停止支持，必须更新").waitFor();
    assert.equal((await calls(page, "init_check")).length, 1);
    await context.close();
  });

  test("a normal start shows the notice and the banner, then what's new once per version", async () => {
    const newer = { ...STATUS, needs_update: true, latest_version: "2.10.0" };
    // The panel stays until the banner is closed, however long the steps before take.
    const { context, page } = await open({ answers: { init_check: newer }, paused: true });
    await page.getByTestId("startup-notice").getByText(STATUS.notice).waitFor();
    assert.equal(await page.getByTestId("startup-version").textContent(), "📌 当前版本：2.9.2");
    assert.equal(
      await page.locator(".startup-banner").textContent(),
      "新版本 2.10.0 已发布（当前 2.9.2）— 可正常使用，建议更新×",
    );
    await settle(page);
    await screenshot(page, "startup-panel.png");
    await page.getByTitle("关闭").click();
    assert.equal(await page.locator(".startup-banner").count(), 0);
    await page.clock.resume();

    const dialog = page.getByRole("dialog", { name: "新版本说明" });
    await dialog.waitFor();
    // The changelog's Markdown is rendered, its marks are not shown.
    assert.equal(await dialog.getByRole("heading", { level: 2 }).textContent(), "v2.9.2 更新内容");
    assert.deepEqual(await dialog.getByRole("listitem").allTextContents(), [
      "新增设置页的快捷键编辑",
      "修复导出 PDF 时的分页问题",
    ]);
    assert.ok(!(await page.getByTestId("changelog-text").textContent()).includes("##"));
    assert.deepEqual(
      (await calls(page, "get_changelog")).map((c) => c.args),
      [{ version: "2.9.2" }],
    );
    assert.equal(await page.locator(".app-shell").count(), 0);
    await page.getByRole("button", { name: "知道了" }).click();
    await page.locator(".app-shell").waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("sw-last-changelog-ver")), "2.9.2");

    await page.reload();
    await page.locator(".app-shell").waitFor();
    assert.equal(await page.getByRole("dialog", { name: "新版本说明" }).count(), 0);
    assert.equal((await calls(page, "get_changelog")).length, 0);
    await context.close();
  });

  test("long server texts keep the panel and the dialog in the window; the dialog holds focus and closes on Escape", async () => {
    const changelog = "## Scribwell v2.9.2\n\n" + "- 改进导出与同步的细节，修复若干问题\n".repeat(100_000);
    const init = {
      ...STATUS,
      needs_update: true,
      latest_version: "3." + "0".repeat(20_000),
      notice: "本周五 22:00 起服务器例行维护。".repeat(10_000),
    };
    const { context, page, errors } = await open({
      answers: { init_check: init, get_changelog: { found: true, content: changelog } },
    });
    await page.setViewportSize({ width: 900, height: 600 });
    const dialog = page.getByRole("dialog", { name: "新版本说明" });
    await dialog.getByRole("heading", { name: "Scribwell v2.9.2" }).waitFor();

    const inView = (locator) =>
      locator.evaluate((el) => {
        const r = el.getBoundingClientRect();
        return r.width > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
      });
    // Behind the dialog: the panel's card, its banner's × and a notice cut to what its box shows.
    assert.equal(await inView(page.locator(".startup-card")), true);
    assert.equal(await inView(page.locator(".startup-banner-close")), true);
    const notice = await page.getByTestId("startup-notice").textContent();
    assert.ok(notice.length <= 1001 && notice.endsWith("…"), `${notice.length} characters of notice`);
    assert.ok((await page.locator(".startup-banner").textContent()).length < 200);

    const text = page.getByTestId("changelog-text");
    assert.equal(await inView(dialog.getByRole("button", { name: "知道了" })), true);
    assert.equal(await inView(dialog), true);
    const [length, scrolls] = await text.evaluate((el) => [el.textContent.length, el.scrollHeight > el.clientHeight]);
    assert.ok(length <= 10_001 && scrolls, `${length} characters, scrolling: ${scrolls}`);
    await screenshot(page, "whats-new-long.png");

    // Focus starts on the text (keys scroll it) and Tab, either way, stays in the dialog.
    const focusIn = () => page.evaluate(() => document.activeElement?.closest("[role=dialog]") !== null);
    assert.equal(await text.evaluate((el) => el === document.activeElement), true);
    await page.keyboard.press("PageDown");
    await page.waitForFunction(() => document.querySelector("[data-testid=changelog-text]").scrollTop > 0);
    for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      assert.equal(await focusIn(), true, `after ${key}`);
    }
    await page.keyboard.press("Escape");
    await page.locator(".app-shell").waitFor();
    assert.equal(await dialog.count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem("sw-last-changelog-ver")), "2.9.2");
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("an older server warns; a failed init_check reports and passes on", async () => {
    const older = { ...STATUS, force_update: true, is_downgrade: true, latest_version: "2.9.1" };
    const seed = { ...CONSENTED, "sw-last-changelog-ver": "2.9.2" };
    const { context, page } = await open({ answers: { init_check: older }, seed });
    await page.getByText("⚠️ 服务器版本(2.9.1)低于客户端(2.9.2)，可能为伪造服务器").waitFor();
    assert.equal(await line(page).evaluate((el) => getComputedStyle(el).color), "rgb(245, 158, 11)");
    assert.equal(await page.getByText("必须更新").count(), 0);
    await page.locator(".app-shell").waitFor();
    await context.close();

    const failed = await open({ rejects: { init_check: "command init_check not found" }, seed });
    await failed.page.getByText("初始化失败: command init_check not found").waitFor();
    assert.equal(await failed.page.getByTestId("startup-notice").textContent(), "加载中...");
    await failed.page.locator(".app-shell").waitFor();
    await failed.context.close();
  });
});

describe("announcement banner", () => {
  const seed = { ...CONSENTED, "sw-last-changelog-ver": "2.9.2" };
  // The main view with the content service's announcement, once its banner shows.
  async function withAnnouncement(message) {
    const opened = await open({ answers: { get_push_message: { found: true, message } }, seed });
    const bar = opened.page.locator(".announcement-bar");
    await bar.waitFor();
    return { ...opened, bar };
  }

  test("shows between header and view, opens its link through the shell, and stays closed", async () => {
    const { context, page, bar } = await withAnnouncement("<b>新版</b>周报模板已上线|https://example.com/news");
    assert.equal(await bar.locator("span").textContent(), "📣 <b>新版</b>周报模板已上线 → 点击查看");
    assert.equal(await bar.locator("b").count(), 0);
    // Between the header and the content area.
    const order = await page.evaluate(() =>
      [...document.querySelector(".app-main").children].map((el) => el.className.split(" ")[0]),
    );
    assert.deepEqual(order.slice(0, 3), ["tb", "announcement-bar", "app-content"]);
    assert.equal(await bar.evaluate((el) => getComputedStyle(el).cursor), "pointer");

    await bar.click();
    assert.deepEqual(
      (await calls(page, "open_url")).map((c) => c.args),
      [{ url: "https://example.com/news" }],
    );
    await page.getByRole("button", { name: "关闭公告" }).click();
    assert.equal(await bar.count(), 0);
    assert.equal((await calls(page, "open_url")).length, 1);
    await page.locator(".nav-item", { hasText: "时间线" }).click();
    await page.locator(".nav-item", { hasText: "周报总览" }).click();
    assert.equal(await bar.count(), 0);
    assert.equal((await calls(page, "get_push_message")).length, 1);
    await context.close();
  });

  test("a 52,800-character announcement scrolls inside a banner of a few lines, with ✕ in view", async () => {
    const text = "第 1 段公告：本周末服务器例行维护，期间同步暂停。".repeat(2_200);
    const { context, page, bar } = await withAnnouncement(`${text}|https://example.com/news`);
    const shown = await bar.locator("span").textContent();
    assert.ok(shown.endsWith("… → 点击查看") && shown.length < 520, `${shown.length} characters shown`);
    for (const [width, height] of [
      [1920, 1080],
      [900, 600],
    ]) {
      await page.setViewportSize({ width, height });
      const box = await page.evaluate(() => {
        const rect = (s) => document.querySelector(s).getBoundingClientRect();
        const [bar, close, view] = [rect(".announcement-bar"), rect(".announcement-close"), rect(".app-content")];
        const text = document.querySelector(".announcement-text");
        return {
          bar: bar.height,
          view: view.height,
          closeInBar: close.top >= bar.top && close.bottom <= bar.bottom && close.right <= innerWidth,
          scrolls: text.scrollHeight > text.clientHeight,
        };
      });
      assert.ok(box.bar <= 120 && box.view >= height - 250, `${width}x${height}: ${JSON.stringify(box)}`);
      assert.equal(box.closeInBar, true, `${width}x${height}`);
      assert.equal(box.scrolls, true, `${width}x${height}`);
    }
    await screenshot(page, "announcement-long.png");
    await page.getByRole("button", { name: "关闭公告" }).click();
    assert.equal(await bar.count(), 0);
    assert.equal((await calls(page, "open_url")).length, 0);
    await context.close();
  });

  test("a message without a link does not react; none found means no banner", async () => {
    const { context, page, bar } = await withAnnouncement("系统维护 | https://example.com/");
    assert.equal(await bar.locator("span").textContent(), "📣 系统维护 | https://example.com/");
    await bar.click();
    assert.equal((await calls(page, "open_url")).length, 0);
    await context.close();

    const none = await open({ answers: { get_push_message: { found: false } }, seed });
    await none.page.locator(".app-shell").waitFor();
    await none.page.waitForFunction(() => window.__swCalls.some((c) => c.cmd === "get_push_message"));
    assert.equal(await none.page.locator(".announcement-bar").count(), 0);
    await none.context.close();
  });
});

describe("application-update card", () => {
  async function openSettings() {
    const opened = await open({ seed: { ...CONSENTED, "sw-last-changelog-ver": "2.9.2" } });
    await opened.page.locator(".app-shell").waitFor();
    await opened.page.locator(".nav-item", { hasText: "设置" }).click();
    return opened;
  }
  const card = (page) => page.getByTestId("app-update-card");

  test("check, download with progress, ready; the status outlives the view", async () => {
    const { context, page, errors } = await openSettings();
    const status = card(page).getByRole("status");
    const button = card(page).getByRole("button");
    assert.equal(await status.textContent(), "未检查");
    await page.evaluate(
      () =>
        (window.__swUpdater.plan = {
          kind: "update",
          version: "2.9.3",
          body: "修复若干问题",
          chunks: [300, 300, 400],
          gated: true,
        }),
    );
    await button.click();
    assert.equal(await status.textContent(), "检查中...");
    assert.equal(await button.textContent(), "检查中...");
    assert.equal(await button.isDisabled(), true);
    await page.evaluate(() => window.__swUpdater.step());
    await card(page).getByText("下载中...").waitFor();
    for (let i = 0; i < 2; i++) await page.evaluate(() => window.__swUpdater.step());
    await page.waitForFunction(() => window.__swUpdater.events.filter((e) => e === "Progress").length === 2);
    // Mid-download, another visit to the view finds the card disabled through the status.
    await page.locator(".nav-item", { hasText: "时间线" }).click();
    await page.locator(".nav-item", { hasText: "设置" }).click();
    assert.equal(await status.textContent(), "下载中... 60%");
    assert.equal(await button.isDisabled(), true);
    for (let i = 0; i < 2; i++) await page.evaluate(() => window.__swUpdater.step());
    await card(page).getByText("新版本 2.9.3 已就绪").waitFor();
    assert.deepEqual(await page.evaluate(() => window.__swUpdater.events), [
      "Started",
      "Progress",
      "Progress",
      "Progress",
      "Finished",
    ]);
    assert.equal(await card(page).getByText("新版本已下载完成，下次启动应用时将自动安装。").count(), 1);
    assert.equal(await button.isDisabled(), false);
    assert.equal(await button.textContent(), "检查更新");

    await page.evaluate(() => (window.__swUpdater.plan = { kind: "none" }));
    await button.click();
    await card(page).getByText("已是最新版本").waitFor();
    await page.locator(".nav-item", { hasText: "周报总览" }).click();
    await page.locator(".nav-item", { hasText: "设置" }).click();
    assert.equal(await status.textContent(), "已是最新版本");
    assert.equal(await page.evaluate(() => window.__swUpdater.checks), 2);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("the updater's failures read as the card's texts", async () => {
    const { context, page } = await openSettings();
    const status = card(page).getByRole("status");
    for (const [text, shown] of [
      [
        "no_release: 更新服务器没有给出有效的版本信息（The update server did not give a valid release JSON (HTTP 404)）",
        "更新服务暂未就绪，请稍后再试",
      ],
      ["network: 无法连接更新服务器（Network error: Could not resolve host）", "网络连接失败，请检查网络"],
      ["the signature does not match the public key", "更新失败（the signature does not match the public key）"],
    ]) {
      await page.evaluate((text) => (window.__swUpdater.plan = { kind: "fail", text }), text);
      await card(page).getByRole("button", { name: "检查更新" }).click();
      await card(page).getByText(shown).waitFor();
      assert.equal(await status.evaluate((el) => getComputedStyle(el).color), "rgb(239, 68, 68)");
    }
    await page.evaluate(
      () => (window.__swUpdater.plan = { kind: "update", version: "2.9.3", failInstall: "install failed: disk full" }),
    );
    await card(page).getByRole("button", { name: "检查更新" }).click();
    await card(page).getByText("更新失败（install failed: disk full）").waitFor();
    assert.equal(await card(page).getByText("新版本已下载完成").count(), 0);
    await context.close();
  });
});
