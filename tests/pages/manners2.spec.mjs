// Nothing typed is lost and everything works by keyboard: Escape closes the
// innermost layer only, forms with typed text ask before they drop it, focus
// goes back where it came from, the Gantt chart and the timeline cards by
// keyboard, lists one line apart, buttons that read in every theme, and the
// smaller manners of the layout, the tag manager, the Gantt planner and the
// AI report.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { answerConfirm, aroundFile, fakeShellScript, newPage, screenshot, seedStorage, settle } from "./harness.mjs";
import { NOW, SEED, TAGS, TIMEZONE, entry } from "./frame-fixture.mjs";

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

async function open({ width = 1920, height = 1080, seed = SEED, shell = null } = {}) {
  const { context, page } = await newPage(browser, { timezoneId: TIMEZONE, width, height });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  if (shell) await context.addInitScript(shell);
  await page.clock.setFixedTime(NOW);
  await seedStorage(page, server.url + "/", { "sw-privacy-consent": "true", ...seed });
  await page.locator(".app-shell").waitFor();
  return { context, page, errors };
}

const nav = (page, label) => page.locator(".nav-item", { hasText: label }).click();
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), key);
const question = (page) => page.getByRole("alertdialog", { name: "Scribwell" });
const active = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    return e?.getAttribute("aria-label") || e?.getAttribute("title") || e?.textContent?.trim() || e?.tagName;
  });

// The colour of one pixel of a saved picture, as [r, g, b].
function pixel(file, x, y) {
  const out = execFileSync("convert", [`${file}[1x1+${Math.round(x)}+${Math.round(y)}]`, "-depth", "8", "txt:-"], {
    encoding: "utf8",
  });
  return /\((\d+),(\d+),(\d+)/.exec(out.split("\n")[1]).slice(1, 4).map(Number);
}
// Every pixel of a region of a saved picture, as [r, g, b].
function pixels(file, { x, y, width, height }) {
  const crop = `${Math.max(1, Math.round(width))}x${Math.max(1, Math.round(height))}+${Math.round(x)}+${Math.round(y)}`;
  const out = execFileSync("convert", [`${file}[${crop}]`, "-depth", "8", "txt:-"], { encoding: "utf8" });
  return out
    .split("\n")
    .slice(1)
    .map((l) => /\((\d+),(\d+),(\d+)/.exec(l))
    .filter(Boolean)
    .map((m) => m.slice(1, 4).map(Number));
}
// How far the darkest pixel of a region is below white, 0 (blank) to 1 (black).
function ink(file, { x, y, width, height }) {
  const crop = `${Math.max(1, Math.round(width))}x${Math.max(1, Math.round(height))}+${Math.round(x)}+${Math.round(y)}`;
  const min = execFileSync("convert", [`${file}[${crop}]`, "-colorspace", "gray", "-format", "%[fx:minima]", "info:"], {
    encoding: "utf8",
  });
  return 1 - Number(min);
}

// WCAG's contrast ratio of two colours given as [r, g, b] or "rgb(…)".
function contrast(a, b) {
  const rgb = (c) =>
    Array.isArray(c)
      ? c
      : c
          .match(/[\d.]+/g)
          .slice(0, 3)
          .map(Number);
  const lum = (c) => {
    const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    const [r, g, bl] = rgb(c);
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(bl);
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const THEMES = ["amber", "dawn", "stellar", "stone", "sakura"];
async function chooseTheme(page, id) {
  await page.locator(`.tm-dot.${id}`).click();
  await page.waitForFunction((t) => document.documentElement.dataset.theme === t, id);
  await settle(page);
}

describe("Escape closes the innermost layer; typed text is asked for", () => {
  test("the timeline editor: the picker and the calendar go first, changes are asked for, focus goes back to 编辑", async () => {
    const { context, page } = await open();
    await nav(page, "时间线");
    const card = page.locator(".tl-item", { hasText: "Review the review notes" });
    const edit = card.getByRole("button", { name: "编辑" });
    await edit.click();
    const editor = page.locator(".tl-item", { has: page.getByRole("textbox", { name: "内容" }) });
    const text = editor.getByRole("textbox", { name: "内容" });
    await text.fill("改过的内容");

    // Escape in the open tag picker closes the picker alone; the typed change stays.
    const trigger = editor.getByRole("button", { name: /个标签|选择标签/ });
    await trigger.click();
    const picker = page.getByRole("dialog", { name: "选择标签" });
    await picker.getByRole("button", { name: "周报系统" }).click();
    await page.keyboard.press("Escape");
    await picker.waitFor({ state: "detached" });
    assert.equal(await text.inputValue(), "改过的内容");
    assert.equal(await trigger.evaluate((b) => b === document.activeElement), true, "focus back on the picker's chip");
    assert.equal(await trigger.textContent(), "1 个标签", "Escape drops what was ticked, as 取消 does");

    // The calendar popover as well.
    await editor.getByRole("button", { name: "截止日期" }).click();
    await page.getByRole("dialog", { name: "选择截止日期" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "选择截止日期" }).waitFor({ state: "detached" });
    assert.equal(await text.inputValue(), "改过的内容");

    // Escape in the editor with a change asks; 取消 (and Escape) keep the draft and its focus.
    await text.press("Escape");
    assert.equal(await question(page).locator(".confirm-message").textContent(), "放弃未保存的修改？");
    await page.keyboard.press("Escape");
    await question(page).waitFor({ state: "detached" });
    assert.equal(await text.inputValue(), "改过的内容");
    assert.equal(await text.evaluate((t) => t === document.activeElement), true);
    await text.press("Escape");
    await answerConfirm(page, true);
    await edit.waitFor();
    assert.equal(
      (await stored(page, "sw-entries")).find((e) => e.id === "e2").content,
      "Review the review notes\nsecond line",
    );
    assert.equal(await edit.evaluate((b) => b === document.activeElement), true, "focus back on 编辑");

    // Without a change Escape closes at once; 保存 hands the focus back too.
    await edit.click();
    await text.press("Escape");
    await edit.waitFor();
    assert.equal(await question(page).count(), 0);
    assert.equal(await edit.evaluate((b) => b === document.activeElement), true);
    await edit.click();
    await text.fill("保存后的内容");
    await editor.getByRole("button", { name: "保存" }).click();
    const saved = page.locator(".tl-item", { hasText: "保存后的内容" }).getByRole("button", { name: "编辑" });
    await saved.waitFor();
    assert.equal(await saved.evaluate((b) => b === document.activeElement), true);
    await context.close();
  });

  test("the day form: Escape in its picker closes the picker, with typed text it asks", async () => {
    const { context, page } = await open();
    await nav(page, "时间线");
    const day = page.getByRole("region", { name: "2025-12-31" });
    const add = day.getByRole("button", { name: "添加记录" });
    await add.click();
    const text = day.getByRole("textbox", { name: "内容" });
    await text.fill("补一条记录");
    await day.getByRole("button", { name: "选择标签" }).click();
    await page.getByRole("dialog", { name: "选择标签" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "选择标签" }).waitFor({ state: "detached" });
    assert.equal(await text.inputValue(), "补一条记录");

    await text.press("Escape");
    assert.equal(await answerConfirm(page, false), "放弃已输入的内容？");
    assert.equal(await text.inputValue(), "补一条记录");
    await text.press("Escape");
    await answerConfirm(page, true);
    await add.waitFor();
    assert.equal(await add.evaluate((b) => b === document.activeElement), true, "focus back on 添加记录");
    // An empty form closes at once.
    await add.click();
    await text.press("Escape");
    await add.waitFor();
    assert.equal(await question(page).count(), 0);
    await context.close();
  });

  test("the quick entry: untouched it closes at once; with typed text every accidental close asks", async () => {
    const { context, page } = await open();
    await nav(page, "时间线");
    const opener = page.getByRole("button", { name: "＋ 添加条目" });
    const dialog = page.getByRole("dialog", { name: "快捷录入" });
    const text = dialog.locator("textarea");

    // Untouched: Escape closes, and the focus is back on the button that opened it.
    await opener.click();
    await text.waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await opener.evaluate((b) => b === document.activeElement), true, "focus back on the opener");

    await opener.click();
    await text.fill("一条很长的记录，不能丢");
    // Escape in the tag picker closes the picker only.
    await dialog.getByRole("button", { name: "选择标签" }).click();
    await page.getByRole("dialog", { name: "选择标签" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "选择标签" }).waitFor({ state: "detached" });
    assert.equal(await dialog.isVisible(), true);

    // Escape, a click beside the dialog and × ask; declining keeps everything.
    const ways = [
      ["Escape in the text", () => text.press("Escape")],
      [
        "Escape with the focus lost",
        () => page.evaluate(() => document.activeElement.blur()).then(() => page.keyboard.press("Escape")),
      ],
      ["a click beside", () => page.mouse.click(20, 1000)],
      ["×", () => dialog.getByRole("button", { name: "关闭" }).click()],
    ];
    for (const [way, close] of ways) {
      await close();
      assert.equal(await answerConfirm(page, false), "放弃已输入的内容？", way);
      assert.equal(await text.inputValue(), "一条很长的记录，不能丢", way);
    }
    // Confirming drops it; the next opening starts afresh.
    await text.press("Escape");
    await answerConfirm(page, true);
    await dialog.waitFor({ state: "detached" });
    assert.equal(await opener.evaluate((b) => b === document.activeElement), true);
    await opener.click();
    assert.match(await text.inputValue(), /^录入时间: /);
    // 取消 is the user's own choice: it closes without a question.
    await text.fill("不要了");
    await dialog.getByRole("button", { name: "取消" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await question(page).count(), 0);
    await context.close();
  });

  test("the floating panel: Escape in its picker closes the picker, the panel stays", async () => {
    const { context, page } = await newPage(browser, { timezoneId: TIMEZONE, width: 400, height: 620 });
    await page.clock.setFixedTime(NOW);
    await seedStorage(page, server.url + "/index.html?mode=floating", SEED);
    await page.getByRole("button", { name: "快捷录入" }).click();
    const text = page.getByRole("textbox", { name: "内容" });
    await text.fill("浮窗里写的");
    await page.getByRole("button", { name: "选择标签" }).click();
    await page.getByRole("dialog", { name: "选择标签" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "选择标签" }).waitFor({ state: "detached" });
    assert.equal(await text.inputValue(), "浮窗里写的");
    await context.close();
  });
});

describe("deleting by keyboard", () => {
  test("the question starts on 取消: a bare Enter keeps the entry", async () => {
    const { context, page } = await open();
    await nav(page, "时间线");
    const card = page.locator(".tl-item", { hasText: "下周客户拜访" });
    await card.getByRole("button", { name: "删除" }).click();
    const dialog = question(page);
    await dialog.waitFor();
    assert.equal(await active(page), "取消");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await card.count(), 1);
    assert.equal((await stored(page, "sw-entries")).length, 4);
    // 确定 is one Tab away.
    await card.getByRole("button", { name: "删除" }).click();
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await card.waitFor({ state: "detached" });
    await context.close();
  });
});

describe("the Gantt chart and the timeline cards by keyboard", () => {
  const WS = [{ id: "w1", name: "研发", createdAt: 1 }];
  const PROJECTS = [
    { id: "p1", name: "官网改版", color: "#3b82f6", workspaceId: "w1", order: 0, collapsed: false, createdAt: 1 },
  ];
  const TASKS = [
    {
      id: "k1",
      projectId: "p1",
      name: "首页设计",
      startDate: "2025-12-29",
      endDate: "2026-01-02",
      progress: 40,
      status: "in-progress",
      notes: "",
      order: 0,
      createdAt: 1,
    },
  ];
  const GANTT = { "sw-gantt-workspaces": WS, "sw-gantt-projects": PROJECTS, "sw-gantt-tasks": TASKS };

  test("rows take the focus: Enter folds a project and opens a task, their buttons are reached by Tab", async () => {
    const { context, page } = await open({ seed: { ...SEED, ...GANTT } });
    await nav(page, "甘特图");
    const project = page.getByTestId("gantt-project-row");
    await project.waitFor();
    await page.getByRole("button", { name: "+任务" }).focus();
    await page.keyboard.press("Tab");
    assert.equal(
      await project.evaluate((r) => r === document.activeElement),
      true,
      "the first row follows the toolbar",
    );
    assert.equal(await project.getAttribute("aria-expanded"), "true");
    await page.keyboard.press("Enter");
    assert.equal(await project.getAttribute("aria-expanded"), "false");
    assert.equal((await stored(page, "sw-gantt-projects"))[0].collapsed, true);
    await page.keyboard.press(" ");
    assert.equal(await project.getAttribute("aria-expanded"), "true");

    // The row's buttons, shown while it has the focus.
    await page.keyboard.press("Tab");
    assert.equal(await active(page), "在此项目下新建任务");
    await page.keyboard.press("Tab");
    assert.equal(await active(page), "编辑项目");
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "编辑项目" });
    await dialog.waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await active(page), "编辑项目");
    await page.keyboard.press("Tab");
    assert.equal(await active(page), "删除项目");

    // On to the task row: Enter opens its editor; its own buttons follow.
    await page.keyboard.press("Tab");
    const task = page.getByTestId("gantt-task-row");
    assert.equal(await task.evaluate((r) => r === document.activeElement), true);
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "编辑任务" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "编辑任务" }).waitFor({ state: "detached" });
    await page.keyboard.press("Tab");
    assert.equal(await active(page), "编辑任务");
    await page.keyboard.press("Tab");
    assert.equal(await active(page), "删除任务");
    await context.close();
  });

  test("a timeline card unfolds on Enter and says so", async () => {
    const long = "长文本".repeat(80);
    const { context, page } = await open({
      seed: { ...SEED, "sw-entries": [entry("x1", long, [], "progress", 0, "2025-12-31", 1767000000000)] },
    });
    await nav(page, "时间线");
    const body = page.locator(".tl-item .tl-body");
    await page.getByRole("button", { name: "＋ 添加条目" }).focus();
    await page.keyboard.press("Tab");
    assert.equal(await body.evaluate((b) => b === document.activeElement), true, "the card follows the toolbar");
    assert.equal(await body.getAttribute("aria-expanded"), "false");
    await page.keyboard.press("Enter");
    assert.equal(await body.getAttribute("aria-expanded"), "true");
    await page.getByText("点击收起").waitFor();
    await page.keyboard.press(" ");
    assert.equal(await body.getAttribute("aria-expanded"), "false");
    // Its buttons come next, without unfolding the card.
    await page.keyboard.press("Tab");
    assert.equal(await active(page), "编辑");
    assert.equal(await body.getAttribute("aria-expanded"), "false");
    await context.close();
  });
});

describe("Markdown lists", () => {
  const TEXT = "- 第一项\n- 第二项\n- 第三项\n\n结尾的段落\n1. 甲事项\n2. 乙事项";

  // Geometry of a rendered fragment: the list items' tops, the paragraph after
  // the list, and the box the text sits in.
  const layout = (box) =>
    box.evaluate((b) => {
      const rect = (e) => e.getBoundingClientRect();
      const items = [...b.querySelectorAll("li")].map((li) => ({
        top: rect(li).top,
        left: rect(li).left,
        height: rect(li).height,
      }));
      const range = document.createRange();
      const node = [...b.childNodes].find((n) => n.nodeType === 3 && n.textContent.includes("结尾"));
      range.selectNodeContents(node);
      const lineHeight = parseFloat(getComputedStyle(b.querySelector("li")).lineHeight);
      return { items, end: range.getBoundingClientRect().top, box: rect(b), lineHeight };
    });

  test("items stand one line apart in a card and in the previews, with their bullets inside the box", async () => {
    const { context, page } = await open({
      seed: { ...SEED, "sw-entries": [entry("m1", TEXT, [], "progress", 0, "2025-12-31", 1767000000000)] },
    });
    await nav(page, "时间线");
    await page.locator(".tl-item .tl-body").click();
    const card = page.locator(".tl-item .markdown-body");
    await card.waitFor();
    const check = async (where, box) => {
      const { items, end, lineHeight } = await layout(box);
      assert.equal(items.length, 5, where);
      for (const i of [1, 2, 4]) {
        const gap = items[i].top - items[i - 1].top;
        assert.ok(
          gap <= lineHeight * 1.2,
          `${where}: item ${i} is ${gap} px below the one before (line ${lineHeight})`,
        );
      }
      const after = end - (items[2].top + items[2].height);
      assert.ok(after <= lineHeight * 0.9, `${where}: the paragraph stands ${after} px below the list`);
    };
    await check("card", card);

    // On the picture: the numbered item's bullet is drawn inside the text box, not on its edge.
    await settle(page);
    const shot = await screenshot(page, "manners2-markdown-card");
    const { items, box } = await layout(card);
    const bullet = items[3];
    const row = { y: bullet.top + 4, height: bullet.height - 8 };
    assert.ok(ink(shot, { x: box.left, width: bullet.left - box.left, ...row }) > 0.3, "the bullet inside the box");
    assert.ok(ink(shot, { x: box.left - 14, width: 12, ...row }) < 0.1, "nothing left of the box");

    // The quick entry's preview, with its framed box.
    await page.getByRole("button", { name: "＋ 添加条目" }).click();
    const dialog = page.getByRole("dialog", { name: "快捷录入" });
    await dialog.locator("textarea").fill(TEXT);
    await dialog.getByRole("button", { name: "预览" }).click();
    const preview = dialog.locator(".markdown-body");
    await check("quick entry preview", preview);
    await settle(page);
    const shot2 = await screenshot(page, "manners2-markdown-preview");
    const p = await layout(preview);
    const pad = await preview.evaluate((b) => parseFloat(getComputedStyle(b).paddingLeft));
    const r2 = { y: p.items[3].top + 4, height: p.items[3].height - 8 };
    assert.ok(
      ink(shot2, { x: p.box.left + pad, width: p.items[3].left - p.box.left - pad, ...r2 }) > 0.3,
      "preview bullet",
    );
    assert.ok(ink(shot2, { x: p.box.left + 2, width: pad - 3, ...r2 }) < 0.1, "nothing on the preview's edge");
    await context.close();
  });
});

describe("the main layout at 1366×768", () => {
  const MANY_TAGS = Array.from({ length: 24 }, (_, i) => ({
    id: `m${i}`,
    name: `标签${i + 1}`,
    color: "#6c8cff",
    categoryId: i % 2 ? "c1" : "c2",
    createdAt: 10 + i,
    updatedAt: 10 + i,
  }));

  test("the sidebar names the product once and keeps its navigation while the tag tree scrolls", async () => {
    const { context, page } = await open({
      width: 1366,
      height: 768,
      seed: { ...SEED, "sw-tags": [...TAGS, ...MANY_TAGS] },
    });
    const names = await page.locator(".sb-logo").innerText();
    assert.equal(names.split("Scribwell").length - 1, 1, names);
    const sidebar = page.locator(".sidebar");
    const tree = page.locator(".sb-tag-tree");
    const settings = page.locator(".nav-item", { hasText: "设置" });
    const before = await settings.boundingBox();
    // Scroll whatever scrolls under the tag tree as far as it goes.
    await tree.hover();
    await page.mouse.wheel(0, 4000);
    await page.waitForFunction(() => {
      const t = document.querySelector(".sb-tag-tree");
      return t.scrollTop > 0 || document.querySelector(".sidebar").scrollTop > 0;
    });
    assert.deepEqual(await settings.boundingBox(), before, "the navigation stays in place");
    assert.equal(await sidebar.evaluate((s) => s.scrollTop), 0);
    // The tree shows a good number of rows between the calendar and the footer.
    const rows = await page.evaluate(() => {
      const tree = document.querySelector(".sb-tag-tree").getBoundingClientRect();
      const footer = document.querySelector(".sb-ft").getBoundingClientRect();
      return [...document.querySelectorAll(".sb-tag-tree .tree-child, .sb-tag-tree .tree-parent")].filter((r) => {
        const b = r.getBoundingClientRect();
        return b.height > 0 && b.top >= tree.top && b.bottom <= Math.min(tree.bottom, footer.top);
      }).length;
    });
    assert.ok(rows >= 6, `${rows} rows of the tag tree in sight`);
    await screenshot(page, "manners2-sidebar-1366");
    await context.close();
  });

  test("the TAG button leaves the last card's buttons and the matrix's last cell free", async () => {
    const week = Array.from({ length: 14 }, (_, i) =>
      entry(
        `w${i}`,
        `第${i + 1}条记录`,
        [TAGS[i % 3].id],
        ["progress", "plan", "risk"][i % 3],
        0,
        "2025-12-31",
        1767000000000 + i,
      ),
    );
    const { context, page } = await open({ width: 1366, height: 768, seed: { ...SEED, "sw-entries": week } });
    const tag = await page.getByRole("button", { name: "TAG" }).boundingBox();
    const overlaps = (b) =>
      b.x < tag.x + tag.width && b.x + b.width > tag.x && b.y < tag.y + tag.height && b.y + b.height > tag.y;
    const content = page.locator(".app-content");
    const toEnd = () => content.evaluate((c) => (c.scrollTop = c.scrollHeight));

    await toEnd();
    const cells = page.locator(".tbl-wrap tbody tr:last-child td");
    const last = await cells.nth((await cells.count()) - 1).boundingBox();
    assert.equal(overlaps(last), false, `matrix's last cell ${JSON.stringify(last)}, TAG ${JSON.stringify(tag)}`);

    await nav(page, "时间线");
    await page.locator(".tl-item").first().waitFor();
    await toEnd();
    const lastCard = page.locator(".tl-item").last();
    for (const name of ["编辑", "删除"]) {
      const b = await lastCard.getByRole("button", { name }).boundingBox();
      assert.equal(overlaps(b), false, `${name} of the last card`);
    }
    await context.close();
  });
});

describe("the tag manager", () => {
  const LONG = Array.from({ length: 16 }, (_, i) => ({
    id: `l${i}`,
    name: `已有标签${i + 1}`,
    color: "#10b981",
    categoryId: "c1",
    createdAt: 10 + i,
    updatedAt: 10 + i,
  }));

  test("a new tag is shown where it landed and named; an input method's Enter adds nothing", async () => {
    const { context, page } = await open({ seed: { ...SEED, "sw-tags": [...TAGS, ...LONG] } });
    await page.getByRole("button", { name: "TAG" }).click();
    const panel = page.getByRole("dialog", { name: "标签管理" });
    await panel.waitFor();
    // Filtered to the other category, then adding into 项目.
    await panel.getByRole("button", { name: /^日常/ }).click();
    await panel.getByRole("combobox", { name: "标签分类" }).selectOption("c1");
    const field = panel.getByPlaceholder("输入标签名称...");
    await field.fill("新的标签");
    await field.press("Enter");
    const row = panel.getByTestId("tag-row").filter({ hasText: "新的标签" });
    await row.waitFor();
    const list = await panel.getByTestId("tag-manager-list").boundingBox();
    const shown = await row.boundingBox();
    assert.ok(
      shown.y >= list.y - 0.5 && shown.y + shown.height <= list.y + list.height + 0.5,
      "the new row is in sight",
    );
    assert.equal(await panel.getByRole("status").textContent(), "已添加「新的标签」到「项目」");

    // An input method's Enter picks its candidate; it adds and renames nothing.
    const composing = (locator) =>
      locator.evaluate((el) =>
        el.dispatchEvent(
          new KeyboardEvent("keydown", { key: "Enter", isComposing: true, keyCode: 229, bubbles: true }),
        ),
      );
    const count = (await stored(page, "sw-tags")).length;
    await field.fill("拼音中");
    await composing(field);
    assert.equal((await stored(page, "sw-tags")).length, count);
    assert.equal(await field.inputValue(), "拼音中");
    await row.hover();
    await row.getByRole("button", { name: "编辑" }).click();
    const rename = panel.getByRole("textbox", { name: "标签名称" });
    await rename.fill("改名中");
    await composing(rename);
    assert.equal(await rename.isVisible(), true, "the rename stays open");
    assert.equal(
      (await stored(page, "sw-tags")).some((t) => t.name === "改名中"),
      false,
    );
    await context.close();
  });
});

describe("the Gantt planner", () => {
  const OTHER = [{ id: "w0", name: "老工作区", createdAt: 1 }];
  const OTHER_PROJECTS = [
    { id: "p0", name: "老项目", color: "#ef4444", workspaceId: "w0", order: 0, collapsed: false, createdAt: 1 },
  ];
  const seed = { ...SEED, "sw-gantt-workspaces": OTHER, "sw-gantt-projects": OTHER_PROJECTS, "sw-gantt-tasks": [] };

  test("a new workspace says what to do, and +任务 files under the workspace on screen", async () => {
    const { context, page } = await open({ seed });
    await nav(page, "甘特图");
    await page.getByTestId("gantt-project-row").waitFor();
    const input = page.getByRole("textbox", { name: "新工作区" });
    await input.fill("新工作区A");
    await input.press("Enter");
    await page.getByText("此工作区还没有项目，点击「+项目」新建一个").waitFor();
    const addTask = page.getByRole("button", { name: "+任务" });
    assert.equal(await addTask.isDisabled(), true, "no project here to file a task under");

    await page.getByRole("button", { name: "+项目" }).click();
    let dialog = page.getByRole("dialog", { name: "新建项目" });
    await dialog.getByRole("textbox", { name: "项目名称" }).fill("新项目");
    await dialog.getByRole("button", { name: "创建" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.getByText("此工作区还没有项目，点击「+项目」新建一个").count(), 0);

    await addTask.click();
    dialog = page.getByRole("dialog", { name: "新建任务" });
    const select = dialog.getByRole("combobox", { name: "所属项目" });
    assert.deepEqual(await select.locator("option").allTextContents(), ["新项目"]);
    await dialog.getByRole("textbox", { name: "任务名称" }).fill("第一项任务");
    await dialog.getByRole("button", { name: "创建" }).click();
    await dialog.waitFor({ state: "detached" });
    const [task] = await stored(page, "sw-gantt-tasks");
    const mine = (await stored(page, "sw-gantt-projects")).find((p) => p.name === "新项目");
    assert.equal(task.projectId, mine.id);
    await page.getByTestId("gantt-task-row").filter({ hasText: "第一项任务" }).waitFor();
    await context.close();
  });
});

describe("the AI report and its settings", () => {
  const SETTINGS = {
    found: true,
    endpoint: "https://api.deepseek.com/v1/chat/completions",
    api_key: "sk-test",
    model: "m",
  };
  const REPORT = JSON.stringify({
    generatedAt: 1,
    template: "standard",
    modules: { overview: "本周总体顺利。", statsComment: "完成率良好。" },
  });

  test("another template asks before it drops the report and its edits", async () => {
    const shell = fakeShellScript({ get_encrypted_ai_config: SETTINGS, ai_summarize: REPORT });
    const { context, page } = await open({ shell });
    await nav(page, "AI 周报");
    await page.getByRole("button", { name: "🤖 一键生成周报" }).click();
    await page.getByText("本周总体顺利。").waitFor();
    const select = page.getByRole("combobox", { name: "模版" });
    await select.selectOption("brief");
    assert.equal(await answerConfirm(page, false), "切换模版将清除当前周报及编辑内容，确定？");
    assert.equal(await select.inputValue(), "standard");
    assert.equal(await page.getByText("本周总体顺利。").count(), 1);
    await select.selectOption("brief");
    await answerConfirm(page, true);
    await page.getByRole("button", { name: "🤖 一键生成周报" }).waitFor();
    assert.equal(await select.inputValue(), "brief");
    // Without a report there is nothing to ask about.
    await select.selectOption("project");
    assert.equal(await question(page).count(), 0);
    assert.equal(await select.inputValue(), "project");
    await context.close();
  });

  test("an endpoint the request would refuse is refused at saving, with the reason", async () => {
    const shell = fakeShellScript({
      get_encrypted_ai_config: { found: false },
      set_encrypted_ai_config: { success: true },
    });
    const { context, page } = await open({ shell });
    await nav(page, "设置");
    const card = page.getByTestId("ai-settings-card");
    const endpoint = card.getByPlaceholder("https://api.deepseek.com/v1/chat/completions");
    const saves = () => page.evaluate(() => window.__swCalls.filter((c) => c.cmd === "set_encrypted_ai_config").length);
    for (const address of ["api.deepseek.com/v1/chat/completions", "http://api.example.com/v1", "ftp://x"]) {
      await endpoint.fill(address);
      await card.getByRole("button", { name: "保存" }).click();
      const alert = card.getByRole("alert");
      await alert.waitFor();
      assert.match(await alert.textContent(), /https:\/\//, address);
      assert.equal(await saves(), 0, address);
    }
    for (const address of ["https://api.deepseek.com/v1/chat/completions", "http://127.0.0.1:8080/v1"]) {
      await endpoint.fill(address);
      await card.getByRole("button", { name: "保存" }).click();
      await card.getByRole("status").filter({ hasText: "已保存" }).waitFor();
    }
    assert.equal(await saves(), 2);
    await context.close();
  });
});

describe("the report table", () => {
  test("建议 keeps its short texts on one line in the page and at the exports' widths", async () => {
    const long = "供应商接口频繁超时，影响下游三个系统的联调进度，需要协调资源排查网络与证书问题。".repeat(3);
    const risks = [
      { ...entry("r1", long, ["t1"], "risk", 0, "2025-12-31", 1767000000000), priority: "important" },
      entry("r2", long, ["t2"], "risk", 0, "2025-12-31", 1767000000000),
    ];
    const { context, page } = await open({ seed: { ...SEED, "sw-entries": risks } });
    await nav(page, "生成周报");
    const frame = page.frameLocator('iframe[title="周报预览"]');
    await frame.locator(".card-mod3 td").first().waitFor();
    // Each 建议 cell's text and the number of lines it takes, with the preview at the given width.
    const lines = async (width) => {
      await page.locator('iframe[title="周报预览"]').evaluate((f, w) => (f.style.width = `${w}px`), width);
      return frame.locator(".card-mod3 tbody tr").evaluateAll((rows) =>
        rows.map((tr) => {
          const range = document.createRange();
          range.selectNodeContents(tr.lastElementChild);
          const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
          return [tr.lastElementChild.textContent, tops.size];
        }),
      );
    };
    // The page's preview, and the PDF's and the PNG's layout widths.
    const shown = await page.locator('iframe[title="周报预览"]').evaluate((f) => f.clientWidth);
    for (const width of [shown, 794, 1080]) {
      for (const [advice, count] of await lines(width)) {
        assert.ok(["需立即处理", "需持续关注"].includes(advice), advice);
        assert.equal(count, 1, `at ${width} px "${advice}" takes ${count} lines`);
      }
    }
    // The other columns keep their widths.
    const widths = await frame.locator(".card-mod3 thead th").evaluateAll((ths) => ths.map((th) => th.style.width));
    assert.deepEqual(widths, ["80px", "", "140px", ""]);
    await context.close();
  });
});

describe("primary buttons in every theme", () => {
  const GANTT = {
    "sw-gantt-workspaces": [],
    "sw-gantt-projects": [
      { id: "p1", name: "项目", color: "#3b82f6", workspaceId: "", order: 0, collapsed: false, createdAt: 1 },
    ],
    "sw-gantt-tasks": [],
  };

  test("their text reads at 4.5:1 or more on the accent, at rest and under the pointer", async () => {
    const { context, page } = await open({ seed: { ...SEED, ...GANTT } });
    await nav(page, "甘特图");
    await page.getByTestId("gantt-project-row").waitFor();
    const seen = {};
    for (const id of THEMES) {
      await chooseTheme(page, id);
      for (const name of ["+任务", "+项目"]) {
        const button = page.getByRole("button", { name, exact: true });
        await page.mouse.move(0, 0);
        await settle(page);
        const rest = await button.evaluate((b) => [getComputedStyle(b).color, getComputedStyle(b).backgroundColor]);
        await button.hover();
        await settle(page);
        const hover = await button.evaluate((b) => [getComputedStyle(b).color, getComputedStyle(b).backgroundColor]);
        seen[`${id} ${name}`] = [contrast(...rest), contrast(...hover)].map((r) => Math.round(r * 100) / 100);
      }
      // The row's + is a primary button of the row.
      const row = page.getByTestId("gantt-project-row");
      await row.hover();
      const plus = row.getByTitle("在此项目下新建任务");
      await settle(page);
      seen[`${id} row +`] = [
        Math.round(
          contrast(...(await plus.evaluate((b) => [getComputedStyle(b).color, getComputedStyle(b).backgroundColor]))) *
            100,
        ) / 100,
      ];
    }
    const low = Object.entries(seen).filter(([, ratios]) => Math.min(...ratios) < 4.5);
    assert.deepEqual(low, [], JSON.stringify(seen));
    await context.close();
  });

  test("on screen: the timeline's ＋ 添加条目 shows its text against its own background", async () => {
    const { context, page } = await open();
    await nav(page, "时间线");
    const button = page.getByRole("button", { name: "＋ 添加条目" });
    for (const id of THEMES) {
      await chooseTheme(page, id);
      await page.mouse.move(0, 0);
      await settle(page);
      const shot = await screenshot(page, `manners2-primary-${id}`);
      const b = await button.boundingBox();
      const background = pixel(shot, b.x + 4, b.y + b.height / 2);
      const want = await button.evaluate((e) => getComputedStyle(e).backgroundColor);
      assert.ok(
        contrast(background, want) < 1.05,
        `${id}: the button's own colour on screen (${background} for ${want})`,
      );
      // The strongest text pixel against that background.
      const text = pixels(shot, { x: b.x + 8, y: b.y + 4, width: b.width - 16, height: b.height - 8 });
      const best = Math.max(...text.map((p) => contrast(background, p)));
      assert.ok(best >= 4.5, `${id}: the text reaches ${best.toFixed(2)}:1 on screen`);
    }
    await context.close();
  });
});
