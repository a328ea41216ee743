// The main layout by keyboard and at first sight: each view opens at its top,
// the sidebar's tag tree and calendar work without a mouse, the tag manager and
// its preset import close on Escape and keep the focus, the page's own
// confirmation in every theme, and a TAG label that reads in every theme.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { aroundFile, newPage, screenshot, seedStorage, settle } from "./harness.mjs";
import { NOW, SEED, TIMEZONE } from "./frame-fixture.mjs";

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

async function open({ width = 1920, height = 1080, seed = SEED } = {}) {
  const { context, page } = await newPage(browser, { timezoneId: TIMEZONE, width, height });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.clock.setFixedTime(NOW);
  await seedStorage(page, server.url + "/", seed);
  await page.locator(".app-shell").waitFor();
  return { context, page, errors };
}

const nav = (page, label) => page.locator(".nav-item", { hasText: label }).click();
const tagRow = (page, name) => page.locator(".tree-child", { hasText: name });
const catRow = (page, name) => page.locator(".tree-parent", { hasText: name });
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    return e?.getAttribute("title") || e?.getAttribute("aria-label") || e?.textContent?.trim() || e?.tagName;
  });
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
// The colour of one pixel of a saved picture, as "rgb(r, g, b)".
function pixel(file, x, y) {
  const out = execFileSync("convert", [`${file}[1x1+${Math.round(x)}+${Math.round(y)}]`, "-depth", "8", "txt:-"], {
    encoding: "utf8",
  });
  const [, r, g, b] = /\((\d+),(\d+),(\d+)/.exec(out.split("\n")[1]);
  return `rgb(${r}, ${g}, ${b})`;
}

test("each view opens at its top, whatever the last one was scrolled to", async () => {
  const { context, page } = await open({ width: 1280, height: 560 });
  const content = page.locator(".app-content");
  const scrollDown = () => content.evaluate((e) => ((e.scrollTop = e.scrollHeight), e.scrollTop));
  const top = () => content.evaluate((e) => e.scrollTop);
  // Both views are taller than the window: a kept offset would show.
  for (const [from, to] of [
    ["设置", "数据统计"],
    ["数据统计", "设置"],
  ]) {
    await nav(page, from);
    assert.ok((await scrollDown()) > 50, `${from} is taller than the window`);
    await nav(page, to);
    await page.locator(".tb-bc .cur", { hasText: to }).waitFor();
    assert.equal(await top(), 0, `${from} → ${to}`);
  }
  await context.close();
});

describe("the sidebar by keyboard", () => {
  test("tag rows and category rows act on Enter and Space; their actions are reached by Tab", async () => {
    const { context, page } = await open();
    // From the last header button onwards: 全部记录, then the first category.
    await page.getByTitle("全部收缩").focus();
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "全部记录3");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains("tree-parent")), true);
    // A focused row shows its actions, as hovering does.
    assert.equal(await catRow(page, "项目").getByRole("button", { name: "编辑" }).isVisible(), true);
    await page.keyboard.press("Enter");
    assert.equal(await catRow(page, "项目").getAttribute("aria-expanded"), "false");
    await page.keyboard.press(" ");
    assert.equal(await catRow(page, "项目").getAttribute("aria-expanded"), "true");

    // Into the category's actions, then on to its first tag.
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "编辑");
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "删除");
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "周报系统编辑删除2");
    await page.keyboard.press("Enter");
    assert.match(await tagRow(page, "周报系统").getAttribute("class"), /\bsel\b/);
    assert.equal(await tagRow(page, "周报系统").getAttribute("aria-pressed"), "true");
    await page.keyboard.press(" ");
    assert.match(await tagRow(page, "全部记录").getAttribute("class"), /\bsel\b/);

    // Rename from the keyboard: the field takes the focus and gives it back to its row.
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    const field = page.locator(".tree-edit input");
    await field.waitFor();
    assert.equal(await field.evaluate((e) => e === document.activeElement), true);
    await page.keyboard.press("Control+A");
    await page.keyboard.type("周报平台");
    await page.keyboard.press("Enter");
    await tagRow(page, "周报平台").waitFor();
    assert.equal(await focused(page), "周报平台编辑删除2");
    assert.equal((await stored(page, "sw-tags")).find((t) => t.id === "t1").name, "周报平台");

    // Delete asks; Escape declines and the focus is back on the row (删除 shows only while it has it).
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.getByRole("alertdialog", { name: "Scribwell" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("alertdialog").waitFor({ state: "detached" });
    assert.equal(await focused(page), "周报平台编辑删除2");
    assert.equal(await tagRow(page, "周报平台").count(), 1);

    // A collapsed category's tags, and their actions, are out of the Tab order.
    await catRow(page, "日常").click();
    await page.getByTitle("全部收缩").focus();
    const stops = [];
    while (stops.length < 30 && (await page.evaluate(() => !!document.activeElement.closest(".sb-tag-tree")))) {
      await page.keyboard.press("Tab");
      stops.push(
        await page.evaluate(() => [document.activeElement.textContent, !!document.activeElement.closest(".collapsed")]),
      );
    }
    assert.ok(
      stops.some(([t]) => t === "▶日常编辑删除1"),
      JSON.stringify(stops),
    );
    assert.deepEqual(
      stops.filter(([, hidden]) => hidden),
      [],
    );
    await context.close();
  });

  test("the calendar is one Tab stop; arrows move through days and months, Enter opens the week", async () => {
    const { context, page } = await open();
    const days = page.locator(".sb-cal-d:not(.blank)");
    assert.deepEqual(await days.evaluateAll((ds) => ds.filter((d) => d.tabIndex === 0).map((d) => d.title)), [
      "2025-12-31",
    ]);
    await page.getByRole("button", { name: "下个月" }).focus();
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "2025-12-31");
    await page.keyboard.press("ArrowRight");
    assert.equal(await focused(page), "2026-01-01");
    assert.equal(await page.locator(".sb-cal-hd span").textContent(), "2026年1月");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal(await focused(page), "2026-01-15");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowUp");
    assert.equal(await focused(page), "2026-01-07");
    await page.keyboard.press("Enter");
    await page.locator(".tb-bc .cur", { hasText: "时间线" }).waitFor();
    assert.equal(await page.locator(".tb-wl").textContent(), "2026-W2 · 1/5 - 1/11");
    // Space acts as well.
    await page.locator('.sb-cal-d[title="2026-01-20"]').focus();
    await page.keyboard.press(" ");
    assert.equal(await page.locator(".tb-wl").textContent(), "2026-W4 · 1/19 - 1/25");
    await context.close();
  });
});

describe("the tag manager and its import by keyboard", () => {
  test("focus goes in and stays in; Escape closes the innermost and hands the focus back", async () => {
    const { context, page } = await open();
    const tagButton = page.getByRole("button", { name: "TAG" });
    await tagButton.focus();
    await page.keyboard.press("Enter");
    const panel = page.getByRole("dialog", { name: "标签管理" });
    await panel.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.id), "tm-new-name");
    // Tab goes round the panel's controls and never leaves it.
    const count = await panel.evaluate(
      (p) => p.querySelectorAll("button:not([disabled]), input:not([disabled]), select:not([disabled])").length,
    );
    for (let i = 0; i < count + 2; i++) {
      await page.keyboard.press("Tab");
      assert.equal(await panel.evaluate((p) => p.contains(document.activeElement)), true, `after ${i + 1} Tabs`);
    }
    await page.keyboard.press("Shift+Tab");
    assert.equal(await panel.evaluate((p) => p.contains(document.activeElement)), true);

    // The import: focus on the first group; Escape closes it alone.
    await panel.getByRole("button", { name: "📦 导入模板" }).focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "导入标签模板" });
    await dialog.waitFor();
    assert.equal(await dialog.evaluate((d) => d.querySelector("input") === document.activeElement), true);
    await page.keyboard.press(" ");
    assert.equal(await dialog.getByRole("button", { name: "导入 3 组标签" }).count(), 1);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await panel.isVisible(), true);
    assert.equal(await focused(page), "📦 导入模板");

    // Escape in a rename ends the rename only; the next Escape closes the panel.
    const row = panel.getByTestId("tag-row").first();
    await row.hover();
    await row.getByRole("button", { name: "编辑" }).click();
    await page.keyboard.press("Escape");
    assert.equal(await panel.isVisible(), true);
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
    assert.equal(await tagButton.evaluate((b) => b === document.activeElement), true);
    await context.close();
  });
});

// WCAG's contrast ratio of two "rgb(…)" colours.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c
      .match(/[\d.]+/g)
      .slice(0, 3)
      .map(Number)
      .map((v) => v / 255);
    const f = (v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(bl);
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe("every theme", () => {
  test("the TAG label reads at 4.5:1 or more over both ends of its gradient", async () => {
    const { context, page } = await open();
    const seen = {};
    for (const id of ["amber", "dawn", "stellar", "stone", "sakura"]) {
      await page.locator(`.tm-dot.${id}`).click();
      const { color, image } = await page
        .getByRole("button", { name: "TAG" })
        .evaluate((b) => ({ color: getComputedStyle(b).color, image: getComputedStyle(b).backgroundImage }));
      const stops = image.match(/rgba?\([^)]*\)/g);
      assert.equal(stops.length, 2, `${id}: ${image}`);
      seen[id] = stops.map((s) => Math.round(contrast(color, s) * 100) / 100);
    }
    for (const [id, ratios] of Object.entries(seen)) assert.ok(Math.min(...ratios) >= 4.5, `${id}: ${ratios}`);
    await context.close();
  });

  test("the confirmation takes the theme's colours", async () => {
    const { context, page } = await open();
    for (const id of ["amber", "dawn", "stellar", "stone", "sakura"]) {
      await page.locator(`.tm-dot.${id}`).click();
      await tagRow(page, "会议").hover();
      await tagRow(page, "会议").getByRole("button", { name: "删除" }).click();
      const dialog = page.getByRole("alertdialog", { name: "Scribwell" });
      await dialog.waitFor();
      const [panel, title, want] = await dialog.evaluate((d) => {
        const probe = document.createElement("div");
        probe.style.background = "var(--bg-panel)";
        probe.style.color = "var(--text-primary)";
        document.body.append(probe);
        const w = [getComputedStyle(probe).backgroundColor, getComputedStyle(probe).color];
        probe.remove();
        return [getComputedStyle(d).backgroundColor, getComputedStyle(d.querySelector(".modal-hd")).color, w];
      });
      assert.deepEqual([panel, title], want, id);
      // On the picture: the panel's colour beside the message.
      await settle(page);
      const shot = await screenshot(page, `manners-confirm-${id}`);
      const box = await dialog.boundingBox();
      assert.equal(pixel(shot, box.x + 10, box.y + box.height / 2), panel, `${id} on screen`);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    }
    await context.close();
  });
});
