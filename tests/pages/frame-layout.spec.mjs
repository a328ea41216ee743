// The frame's main layout: week switcher, mini calendar, tag tree, search and
// the five themes (with a screenshot of each).
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { answerConfirm, aroundFile, newPage, screenshot, seedStorage, settle } from "./harness.mjs";
import { NOW, SEED, TIMEZONE } from "./frame-fixture.mjs";

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

// Counts the writes of each storage key, to tell one save from two.
const COUNT_WRITES = `(() => {
  const set = Storage.prototype.setItem;
  window.__writes = {};
  Storage.prototype.setItem = function (k, v) {
    window.__writes[k] = (window.__writes[k] ?? 0) + 1;
    return set.call(this, k, v);
  };
})();`;

async function open({ now = NOW, seed = SEED } = {}) {
  const { context, page } = await newPage(browser, { timezoneId: TIMEZONE });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await context.addInitScript(COUNT_WRITES);
  await page.clock.setFixedTime(now);
  await seedStorage(page, server.url + "/", seed);
  await page.locator(".app-shell").waitFor();
  return { context, page, errors };
}

const text = (page, sel) => page.locator(sel).textContent();
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
const writes = (page, key) => page.evaluate((k) => window.__writes[k] ?? 0, key);
const nav = (page, label) => page.locator(".nav-item", { hasText: label }).click();
const tagRow = (page, name) => page.locator(".tree-child", { hasText: name });
const catRow = (page, name) => page.locator(".tree-parent", { hasText: name });

describe("header and week switcher", () => {
  test("labels across the year end, 本周, and the views that show the switcher", async () => {
    const { context, page } = await open();
    assert.equal(await text(page, ".tb-wl"), "2026-W1 · 12/29 - 1/4");
    assert.equal(await page.locator(".tb").getByRole("button", { name: "本周", exact: true }).count(), 0);
    await page.getByTitle("前一周").click();
    assert.equal(await text(page, ".tb-wl"), "2025-W52 · 12/22 - 12/28");
    await page.locator(".tb").getByRole("button", { name: "本周", exact: true }).waitFor();
    await page.getByTitle("后一周").click();
    assert.equal(await page.locator(".tb").getByRole("button", { name: "本周", exact: true }).count(), 0);
    for (let i = 0; i < 7; i++) await page.getByTitle("后一周").click();
    assert.equal(await text(page, ".tb-wl"), "2026-W8 · 2/16 - 2/22");
    for (let i = 0; i < 7; i++) await page.getByTitle("前一周").click();
    assert.equal(await text(page, ".tb-wl"), "2026-W1 · 12/29 - 1/4");
    await page.getByTitle("后一周").click();
    await page.locator(".tb").getByRole("button", { name: "本周", exact: true }).click();
    assert.equal(await text(page, ".tb-wl"), "2026-W1 · 12/29 - 1/4");

    // The switcher shows in three views only; a change of view returns to this week.
    await page.getByTitle("后一周").click();
    for (const [label, shows] of [
      ["时间线", true],
      ["甘特图", true],
      ["数据统计", false],
      ["设置", false],
      ["AI 周报", false],
      ["生成周报", false],
      ["使用教程", false],
      ["周报总览", true],
    ]) {
      await nav(page, label);
      assert.equal(await text(page, ".tb-bc .cur"), label);
      assert.equal(await page.locator(".tb-ws").count(), shows ? 1 : 0, label);
      if (shows) assert.equal(await text(page, ".tb-wl"), "2026-W1 · 12/29 - 1/4");
    }
    await context.close();
  });

  test("week 53 and on into the next year", async () => {
    const { context, page } = await open({ now: new Date("2026-12-31T09:00:00+08:00") });
    assert.equal(await text(page, ".tb-wl"), "2026-W53 · 12/28 - 1/3");
    await page.getByTitle("后一周").click();
    assert.equal(await text(page, ".tb-wl"), "2027-W1 · 1/4 - 1/10");
    await context.close();
  });

  test("on a Sunday the current week is the one that ends that day", async () => {
    const { context, page } = await open({ now: new Date("2026-01-04T22:00:00+08:00") });
    assert.equal(await text(page, ".tb-wl"), "2026-W1 · 12/29 - 1/4");
    await context.close();
  });
});

describe("mini calendar", () => {
  test("marks today and days with entries; a day click opens that week on the timeline", async () => {
    const { context, page } = await open();
    assert.equal(await text(page, ".sb-cal-hd span"), "2025年12月");
    assert.match(await page.locator('.sb-cal-d[title="2025-12-31"]').getAttribute("class"), /\btoday\b/);
    assert.match(await page.locator('.sb-cal-d[title="2025-12-30"]').getAttribute("class"), /\bhas\b/);
    assert.doesNotMatch(await page.locator('.sb-cal-d[title="2025-12-29"]').getAttribute("class"), /\bhas\b/);
    await tagRow(page, "客户").click();
    assert.match(await tagRow(page, "客户").getAttribute("class"), /\bsel\b/);

    await page.getByRole("button", { name: "下个月" }).click();
    assert.equal(await text(page, ".sb-cal-hd span"), "2026年1月");
    // January 2026 starts on a Thursday in week 1.
    assert.deepEqual(await page.locator(".sb-cal-wn").allTextContents(), ["1", "2", "3", "4", "5"]);
    await page.locator('.sb-cal-d[title="2026-01-14"]').click();
    assert.equal(await text(page, ".tb-bc .cur"), "时间线");
    assert.equal(await text(page, ".tb-wl"), "2026-W3 · 1/12 - 1/18");
    assert.match(await tagRow(page, "全部记录").getAttribute("class"), /\bsel\b/);
    await page.getByRole("button", { name: "上个月" }).click();
    await page.getByRole("button", { name: "上个月" }).click();
    assert.equal(await text(page, ".sb-cal-hd span"), "2025年11月");
    await context.close();
  });
});

describe("sidebar counts and tag tree", () => {
  test("badges, counts and footer counters", async () => {
    const { context, page } = await open();
    assert.equal(await text(page, ".nav-badge"), "3");
    assert.equal(await tagRow(page, "全部记录").locator(".cnt").textContent(), "3");
    assert.equal(await tagRow(page, "周报系统").locator(".cnt").textContent(), "2");
    assert.equal(await tagRow(page, "会议").locator(".cnt").count(), 0);
    assert.equal(await catRow(page, "项目").locator(".tree-count").textContent(), "2");
    assert.deepEqual(await page.locator(".sb-stat-v").allTextContents(), ["2", "1", "1"]);
    // Collapsing hides a category's tags; a tag click sets and clears the filter.
    await catRow(page, "日常").click();
    await page.waitForFunction(
      () => document.querySelectorAll(".tree-children")[1].getBoundingClientRect().height === 0,
    );
    await page.getByTitle("全部展开").click();
    await tagRow(page, "会议").click();
    assert.match(await tagRow(page, "会议").getAttribute("class"), /\bsel\b/);
    await tagRow(page, "会议").click();
    assert.match(await tagRow(page, "全部记录").getAttribute("class"), /\bsel\b/);
    await context.close();
  });

  test("a tag renames by Enter and by leaving the field, once each; Escape cancels", async () => {
    const { context, page } = await open();
    const edit = async (name) => {
      await tagRow(page, name).hover();
      await tagRow(page, name).getByRole("button", { name: "编辑" }).click();
      return page.locator(".tree-edit input");
    };
    let field = await edit("会议");
    assert.equal(await field.inputValue(), "会议");
    let before = await writes(page, "sw-tags");
    await field.fill("  例会  ");
    await field.press("Enter");
    await tagRow(page, "例会").waitFor();
    assert.equal(await writes(page, "sw-tags"), before + 1);
    assert.equal((await stored(page, "sw-tags")).find((t) => t.id === "t3").name, "例会");

    field = await edit("例会");
    before = await writes(page, "sw-tags");
    await field.fill("周会");
    await page.locator(".tb").click();
    await tagRow(page, "周会").waitFor();
    assert.equal(await writes(page, "sw-tags"), before + 1);

    field = await edit("周会");
    before = await writes(page, "sw-tags");
    await field.fill("丢弃");
    await field.press("Escape");
    await tagRow(page, "周会").waitFor();
    assert.equal(await writes(page, "sw-tags"), before);

    // A blank name keeps the old one.
    field = await edit("周会");
    await field.fill("   ");
    await field.press("Enter");
    await tagRow(page, "周会").waitFor();
    assert.equal(await writes(page, "sw-tags"), before);

    // A category renames the same way, also from a double click.
    await catRow(page, "日常").dblclick();
    field = page.locator(".tree-edit input");
    await field.fill("日常事务");
    await field.press("Enter");
    await catRow(page, "日常事务").waitFor();
    assert.match(await catRow(page, "日常事务").getAttribute("class"), /\bopen\b/);
    assert.equal((await stored(page, "sw-categories")).find((c) => c.id === "c2").name, "日常事务");
    await context.close();
  });

  test("deleting asks with the exact texts; declined deletes nothing", async () => {
    const { context, page } = await open();
    const asked = [];
    await tagRow(page, "周报系统").hover();
    await tagRow(page, "周报系统").getByRole("button", { name: "删除" }).click();
    asked.push(await answerConfirm(page, false));
    assert.equal(await tagRow(page, "周报系统").count(), 1);
    await tagRow(page, "周报系统").hover();
    await tagRow(page, "周报系统").getByRole("button", { name: "删除" }).click();
    asked.push(await answerConfirm(page, true));
    await page.waitForFunction(
      () => ![...document.querySelectorAll(".tree-child")].some((e) => e.textContent.includes("周报系统")),
    );
    assert.ok((await stored(page, "sw-entries")).every((e) => !e.tags.includes("t1")));

    await catRow(page, "项目").hover();
    await catRow(page, "项目").getByRole("button", { name: "删除" }).click();
    asked.push(await answerConfirm(page, true));
    assert.deepEqual(asked, ["删除「周报系统」？", "删除「周报系统」？", "删除分类「项目」？标签将移至第一个分类。"]);
    // Its tag moves to the first remaining category and keeps its count.
    await page.waitForFunction(() => document.querySelectorAll(".tree-parent").length === 1);
    assert.equal(await catRow(page, "日常").locator(".tree-count").textContent(), "2");
    assert.equal(await tagRow(page, "客户").locator(".cnt").textContent(), "2");
    await context.close();
  });

  test("the add form files under an existing category; the last one deleted brings the defaults back", async () => {
    const { context, page } = await open();
    await page.getByRole("button", { name: "+ 添加标签" }).click();
    const name = page.getByPlaceholder("标签名称");
    const add = page.getByRole("button", { name: "添加", exact: true });
    assert.equal(await add.isDisabled(), true);
    await name.fill("   ");
    assert.equal(await add.isDisabled(), true);
    await page.getByLabel("#ec4899").click();
    await page.getByLabel("分类").selectOption("c2");
    await name.fill(" 新标签 ");
    await name.press("Enter");
    assert.equal(await page.locator(".sb-add-form").count(), 0);
    const made = (await stored(page, "sw-tags")).find((t) => t.name === "新标签");
    assert.equal(made.categoryId, "c2");
    assert.equal(made.color, "#ec4899");
    await page.locator(".tree-node", { hasText: "日常" }).locator(".tree-child", { hasText: "新标签" }).waitFor();

    // "取消" keeps the typed name; the next opening keeps the category used last.
    await page.getByRole("button", { name: "+ 添加标签" }).click();
    assert.equal(await page.getByLabel("分类").inputValue(), "c2");
    await name.fill("留着");
    await page.getByRole("button", { name: "取消" }).click();
    await page.getByRole("button", { name: "+ 添加标签" }).click();
    assert.equal(await name.inputValue(), "留着");
    await page.getByRole("button", { name: "取消" }).click();

    // The chosen category is deleted: the form falls back to the first one.
    await catRow(page, "日常").hover();
    await catRow(page, "日常").getByRole("button", { name: "删除" }).click();
    await answerConfirm(page, true);
    await page.getByRole("button", { name: "+ 添加标签" }).click();
    assert.equal(await page.getByLabel("分类").inputValue(), "c1");
    await add.click();
    assert.equal((await stored(page, "sw-tags")).find((t) => t.name === "留着").categoryId, "c1");
    await tagRow(page, "留着").waitFor();

    // Deleting the last category brings the default ones back, so a tag always
    // has somewhere to go: the form files under the first of them.
    await catRow(page, "项目").hover();
    await catRow(page, "项目").getByRole("button", { name: "删除" }).click();
    await answerConfirm(page, true);
    await catRow(page, "紧急重要").waitFor();
    await page.getByRole("button", { name: "+ 添加标签" }).click();
    assert.equal(await page.getByLabel("分类").inputValue(), "cat-1");
    await name.fill("有处可放");
    await name.press("Enter");
    await tagRow(page, "有处可放").waitFor();
    assert.equal((await stored(page, "sw-tags")).find((t) => t.name === "有处可放").categoryId, "cat-1");
    await context.close();
  });
});

describe("global search", () => {
  test("results, marks, counts, and closing", async () => {
    const { context, page, errors } = await open();
    const button = page.locator(".tb-srch");
    await button.click();
    const input = page.getByPlaceholder("搜索工作记录、标签或日期...");
    await page.waitForFunction(() => document.activeElement?.classList.contains("search-input"));
    await settle(page);
    // Opened from the button: its right edge lines up with the button's, 6 px below it.
    const b = await button.boundingBox();
    const p = await page.locator(".search-panel").boundingBox();
    assert.equal(Math.round(p.x + p.width), Math.round(b.x + b.width));
    assert.equal(Math.round(p.y), Math.round(b.y + b.height + 6));
    assert.equal(await text(page, ".search-hint"), "输入关键词搜索，支持模糊匹配");

    const rows = page.locator(".search-row");
    await input.fill("review");
    assert.equal(await text(page, ".search-count"), "1 条");
    assert.deepEqual(await rows.locator("mark").allTextContents(), ["Review", "review"]);
    assert.equal(await rows.locator(".search-date").textContent(), "12月31日 周三");
    assert.equal(await rows.locator(".search-tag").textContent(), "客户");

    // A tag's name finds every entry that carries it, newest day first.
    await input.fill("客户");
    assert.equal(await text(page, ".search-count"), "2 条");
    assert.deepEqual(await rows.locator(".search-date").allTextContents(), ["1月2日 周五", "12月31日 周三"]);
    // Brackets are text; a subsequence finds without marking.
    await input.fill("(v2)");
    assert.deepEqual(await rows.locator("mark").allTextContents(), ["(v2)"]);
    await input.fill("(");
    assert.equal(await text(page, ".search-count"), "1 条");
    await input.fill("周评");
    assert.equal(await text(page, ".search-count"), "1 条");
    assert.equal(await rows.locator("mark").count(), 0);
    await input.fill("2025-12");
    assert.equal(await text(page, ".search-count"), "3 条");
    await input.fill("   ");
    assert.equal(await text(page, ".search-count"), "0 条");
    assert.equal(await text(page, ".search-hint"), "输入关键词搜索，支持模糊匹配");
    await input.fill("zzz");
    assert.equal(await text(page, ".search-hint"), "没有找到匹配的记录");
    await input.fill("<b>x</b>");
    assert.equal(await page.locator(".search-panel b").count(), 0);

    // A click on a row keeps it open; a click outside closes it.
    await input.fill("review");
    await rows.first().click();
    assert.equal(await page.locator(".search-panel").count(), 1);
    await page.mouse.click(400, 700);
    assert.equal(await page.locator(".search-panel").count(), 0);

    // Reopening empties the field; Escape in it and ✕ close.
    await button.click();
    await page.waitForFunction(() => document.activeElement?.classList.contains("search-input"));
    assert.equal(await input.inputValue(), "");
    await input.press("Escape");
    assert.equal(await page.locator(".search-panel").count(), 0);
    await button.click();
    await page.getByRole("button", { name: "关闭" }).click();
    assert.equal(await page.locator(".search-panel").count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

const VARS = {
  "--accent": ["#f59e0b", "#6366f1", "#38bdf8", "#c4c4c4", "#f472b6"],
  "--accent-hover": ["#fbbf24", "#4f46e5", "#7dd3fc", "#e0e0e0", "#f9a8d4"],
  "--accent-soft": ["#f59e0b14", "#6366f114", "#38bdf81a", "#ffffff0f", "#f472b614"],
  "--accent-glow": ["#f59e0b2e", "#6366f126", "#38bdf838", "#ffffff1f", "#f472b62e"],
  "--success": ["#34d399", "#10b981", "#34d399", "#34d399", "#34d399"],
  "--warning": ["#f59e0b", "#f59e0b", "#fbbf24", "#fbbf24", "#fbbf24"],
  "--danger": ["#ef4444", "#ef4444", "#f87171", "#f87171", "#fb7185"],
  "--info": ["#38bdf8", "#06b6d4", "#38bdf8", "#a3a3a3", "#38bdf8"],
  "--purple": ["#a78bfa", "#8b5cf6", "#a78bfa", "#a78bfa", "#a78bfa"],
  "--bg-root": ["#fffbeb", "#f1f5f9", "#0c1929", "#000", "#fdf2f8"],
  "--bg-panel": ["#fff", "#fff", "#101e33", "#0a0a0a", "#fff"],
  "--bg-card": ["#fef3c7", "#f8fafc", "#162544", "#141414", "#fce7f3"],
  "--bg-card-hover": ["#fde68a", "#f1f5f9", "#1c3058", "#1c1c1c", "#fbcfe8"],
  "--bg-input": ["#fef3c7", "#f1f5f9", "#122040", "#0f0f0f", "#fce7f3"],
  "--border-subtle": ["#b4530914", "#0000000d", "#ffffff0d", "#ffffff0f", "#f472b614"],
  "--border-default": ["#b4530924", "#00000014", "#ffffff1a", "#ffffff1a", "#f472b624"],
  "--border-accent": ["#f59e0b4d", "#6366f140", "#38bdf84d", "#ffffff2e", "#f472b64d"],
  "--text-primary": ["#451a03", "#0f172a", "#e0ecf8", "#e4e4e4", "#831843"],
  "--text-secondary": ["#78350f", "#475569", "#8899b8", "#888", "#9d446e"],
  "--text-muted": ["#a16207", "#94a3b8", "#506080", "#555", "#be7c9a"],
  "--text-inverse": ["#fff", "#fff", "#0c1929", "#000", "#fff"],
  "--sidebar-bg": ["#292524", "#1e1e2e", "#081018", "#050505", "#2d1b2e"],
  "--sidebar-border": ["#ffffff0f", "#ffffff0f", "#ffffff0a", "#ffffff0a", "#ffffff0d"],
  "--overlay": ["#451a034d", "#0f172a59", "#0009", "#000000bf", "#8318434d"],
  "--gradient-subtle": [
    "linear-gradient(135deg, #f59e0b0a 0%, #fbbf2405 100%)",
    "linear-gradient(135deg, #6366f108 0%, #8b5cf605 100%)",
    "linear-gradient(135deg, #38bdf80a 0%, #a78bfa08 100%)",
    "linear-gradient(135deg, #ffffff05 0%, #ffffff03 100%)",
    "linear-gradient(135deg, #f472b60a 0%, #a78bfa05 100%)",
  ],
  "--scrollbar-thumb": ["#b453091f", "#00000014", "#ffffff0d", "#ffffff0f", "#f472b626"],
  "--scrollbar-thumb-hover": ["#b4530933", "#00000024", "#ffffff1a", "#ffffff1f", "#f472b640"],
  "color-scheme": ["light", "light", "dark", "dark", "light"],
};

const THEME_IDS = ["amber", "dawn", "stellar", "stone", "sakura"];
const LABELS = ["琥珀时光", "晨曦微光", "星河暗涌", "素石之境", "樱吹雪"];

// Each variable as the page resolves it, next to the table's value resolved the same way.
const resolveVars = (page, vars) =>
  page.evaluate((vars) => {
    const probe = document.createElement("div");
    document.body.append(probe);
    const read = (value, prop) => {
      probe.style.setProperty(prop, value);
      const v = getComputedStyle(probe).getPropertyValue(prop);
      probe.style.removeProperty(prop);
      return v;
    };
    const prop = (name) => (name === "--gradient-subtle" ? "background-image" : "color");
    const out = {};
    for (const [name, want] of Object.entries(vars)) {
      out[name] =
        name === "color-scheme"
          ? [getComputedStyle(document.documentElement).colorScheme, want]
          : [read(`var(${name})`, prop(name)), read(want, prop(name))];
    }
    probe.remove();
    return out;
  }, vars);

describe("themes", () => {
  test("every theme's variables, its dot and label, and a screenshot", async () => {
    const { context, page } = await open();
    for (const [i, id] of THEME_IDS.entries()) {
      await page.locator(`.tm-dot.${id}`).click();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), id);
      assert.equal(await text(page, ".tm-label"), LABELS[i]);
      assert.match(await page.locator(`.tm-dot.${id}`).getAttribute("class"), /\bactive\b/);
      assert.equal(await page.locator(`.tm-dot.${id}`).getAttribute("title"), LABELS[i]);
      const want = Object.fromEntries(Object.entries(VARS).map(([k, v]) => [k, v[i]]));
      for (const [name, [got, expected]] of Object.entries(await resolveVars(page, want))) {
        assert.equal(got, expected, `${id} ${name}`);
      }
      // The 0.45 s fade ends before the picture.
      await settle(page);
      await screenshot(page, `frame-theme-${id}`);
    }
    // Without a theme attribute the amber values hold.
    await page.evaluate(() => document.documentElement.removeAttribute("data-theme"));
    const amber = Object.fromEntries(Object.entries(VARS).map(([k, v]) => [k, v[0]]));
    for (const [name, [got, expected]] of Object.entries(await resolveVars(page, amber)))
      assert.equal(got, expected, name);
    await context.close();
  });

  test("nothing overflows the window and Chinese text uses a CJK font", async () => {
    const { context, page } = await open();
    const size = await page.evaluate(() => ({
      w: document.documentElement.scrollWidth,
      h: document.documentElement.scrollHeight,
    }));
    assert.deepEqual(size, { w: 1920, h: 1080 });
    const cdp = await context.newCDPSession(page);
    await cdp.send("DOM.enable");
    await cdp.send("CSS.enable");
    const { root } = await cdp.send("DOM.getDocument");
    for (const sel of [".nav-item .nav-label", ".tb-bc .cur", ".tree-parent .tree-name"]) {
      const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: sel });
      const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
      assert.ok(
        fonts.some((f) => /CJK|Noto Sans SC|Source Han/i.test(f.familyName)),
        `${sel}: ${JSON.stringify(fonts)}`,
      );
    }
    await context.close();
  });

  test("an unknown stored theme shows amber; a choice survives a reload and reaches a second page", async () => {
    const { context, page } = await open({ seed: { ...SEED, "sw-theme": "neon" } });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "amber");
    assert.equal(await page.evaluate(() => localStorage.getItem("sw-theme")), "amber");
    const other = await context.newPage();
    await other.goto(server.url + "/");
    await other.locator(".app-shell").waitFor();
    const seen = other.evaluate(
      () => new Promise((resolve) => window.addEventListener("themechange", (e) => resolve(e.detail), { once: true })),
    );
    await page.locator(".tm-dot.stellar").click();
    assert.equal(await seen, "stellar");
    assert.equal(await other.evaluate(() => document.documentElement.dataset.theme), "stellar");
    assert.match(await other.locator(".tm-dot.stellar").getAttribute("class"), /\bactive\b/);
    assert.equal(await other.evaluate(() => getComputedStyle(document.documentElement).colorScheme), "dark");
    await page.reload();
    await page.locator(".app-shell").waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "stellar");
    assert.equal(await text(page, ".tm-label"), "星河暗涌");
    await context.close();
  });
});
