// The entry views in Chromium: the weekly matrix, the timeline with its day form
// and entry editor, the tag picker, the statistics, and a screenshot of each.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { answerConfirm, aroundFile, newPage, screenshot } from "./harness.mjs";
import { entryOf } from "./frame-fixture.mjs";

// Wednesday 2026-07-29 at 10:00 in Shanghai: the current week is 2026-07-27 .. 2026-08-02.
const NOW = new Date("2026-07-29T10:00:00+08:00");
const TIMEZONE = "Asia/Shanghai";
const T0 = NOW.getTime() - 86_400_000;

const entry = entryOf("2026-07-29", T0);

const CATEGORIES = [
  { id: "c1", name: "项目", order: 1, createdAt: 1, updatedAt: 1 },
  { id: "c2", name: "日常", order: 2, createdAt: 2, updatedAt: 2 },
];
const TAGS = [
  { id: "t1", name: "周报系统", color: "#6c8cff", categoryId: "c1", createdAt: 1, updatedAt: 1 },
  { id: "t2", name: "客户", color: "#10b981", categoryId: "c1", createdAt: 2, updatedAt: 2 },
  { id: "t3", name: "会议", color: "#f59e0b", categoryId: "c2", createdAt: 3, updatedAt: 3 },
];
const ENTRIES = [
  entry("a1", "接口联调完成", { tags: ["t1", "t2"], category: "risk", progress: 40, createdAt: T0 + 5 }),
  entry("a2", "客户需求评审", { tags: ["t2"], date: "2026-07-28", progress: 100, createdAt: T0 + 4 }),
  entry("a3", "**周会**纪要", { tags: ["t3"], date: "2026-07-27", heading: "周会", createdAt: T0 + 3 }),
  entry("a4", "上周的记录", { tags: ["t1"], date: "2026-07-21", createdAt: T0 + 2 }),
  entry("a5", "无标签的记录", { date: "2026-07-27", createdAt: T0 + 1 }),
];
const SEED = { "sw-version": "7", "sw-categories": CATEGORIES, "sw-tags": TAGS, "sw-entries": ENTRIES };

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

async function open({ seed = SEED } = {}) {
  const { context, page } = await newPage(browser, { timezoneId: TIMEZONE });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.clock.setFixedTime(NOW);
  await page.goto(server.url + "/");
  if (seed) {
    await page.evaluate((items) => {
      localStorage.clear();
      for (const [k, v] of Object.entries(items))
        localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
    }, seed);
    await page.reload();
  }
  await page.locator(".page-container").first().waitFor();
  return { context, page, errors };
}

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("sw-entries") ?? "[]"));
const storedEntry = async (page, id) => (await stored(page)).find((e) => e.id === id);
const view = (page) => page.locator(".page-container");
const nav = (page, name) => page.locator(".nav-item", { hasText: name }).click();

describe("weekly matrix", () => {
  test("expands a cell and deletes from it without asking", async () => {
    const { context, page, errors } = await open();
    const v = view(page);
    await v.getByText("2026-07-27 ~ 2026-08-02 · 4 个项目 · 5 条记录").waitFor();
    assert.equal(await v.locator(".stat-card", { hasText: "本周条目" }).locator(".stat-sub").textContent(), "W31 周报");
    const cell = v.getByRole("button", { name: "客户 风险/问题" });
    await cell.click();
    assert.equal(await cell.getAttribute("aria-expanded"), "true");
    await cell.getByText("7月29日 周三").waitFor();
    await cell.getByRole("button", { name: "删除" }).click();
    await v.getByText("2026-07-27 ~ 2026-08-02 · 3 个项目 · 3 条记录").waitFor();
    assert.equal(await page.getByRole("alertdialog").count(), 0);
    assert.equal(await storedEntry(page, "a1"), undefined);
    assert.equal(await v.getByText("接口联调完成").count(), 0);
    assert.equal(await v.getByText("个待关注风险").count(), 0);

    await v.getByRole("button", { name: "全部展开" }).click();
    assert.equal(await v.locator('[aria-expanded="true"]').count(), 9);
    await v.getByRole("button", { name: "全部收缩" }).click();
    assert.equal(await v.locator('[aria-expanded="true"]').count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("follows the header's week switcher and names the week shown", async () => {
    const { context, page } = await open();
    await page.locator(".tb").getByRole("button", { name: "前一周" }).click();
    const v = view(page);
    await v.getByText("2026-07-20 ~ 2026-07-26 · 1 个项目 · 1 条记录").waitFor();
    assert.equal(await v.locator(".stat-card", { hasText: "本周条目" }).locator(".stat-sub").textContent(), "W30 周报");
    await context.close();
  });
});

describe("timeline", () => {
  test("steps through weeks and adds an entry to a day", async () => {
    const { context, page, errors } = await open();
    await nav(page, "时间线");
    const v = view(page);
    await v.getByText("7月27日 ~ 8月2日").waitFor();
    assert.deepEqual(await v.locator(".tl-date").allTextContents(), ["2026-07-29", "2026-07-28", "2026-07-27"]);
    assert.equal(await v.getByRole("button", { name: "本周" }).count(), 0);

    await v.getByRole("button", { name: "前一周" }).click();
    await v.getByText("7月20日 ~ 7月26日").waitFor();
    await v.getByText("上周的记录").waitFor();
    await page.locator(".tb-wl", { hasText: "2026-W30" }).waitFor();
    await v.getByRole("button", { name: "后一周" }).click();
    await v.getByText("7月27日 ~ 8月2日").waitFor();
    assert.equal(await v.getByRole("button", { name: "本周" }).count(), 0);
    await v.getByRole("button", { name: "后一周" }).click();
    await v.getByText("暂无记录").waitFor();
    await v.getByRole("button", { name: "本周" }).click();
    await v.getByText("7月27日 ~ 8月2日").waitFor();

    const monday = v.getByRole("region", { name: "2026-07-27" });
    await monday.getByRole("button", { name: "添加记录" }).click();
    const textarea = monday.getByRole("textbox", { name: "内容" });
    assert.equal(await textarea.evaluate((el) => el === document.activeElement), true);
    const save = monday.getByRole("button", { name: "保存" });
    await textarea.fill("   ");
    assert.equal(await save.isDisabled(), true);
    await monday.getByRole("radio", { name: "下周计划" }).click();
    await textarea.fill("  准备季度汇报  ");
    await monday.getByRole("button", { name: "选择标签" }).click();
    await monday.getByRole("dialog", { name: "选择标签" }).getByRole("button", { name: "周报系统" }).click();
    await monday.getByRole("button", { name: "确定" }).click();
    await save.click();
    await monday.locator(".tl-item").first().getByText("准备季度汇报").waitFor();
    const added = (await stored(page))[0];
    assert.deepEqual(
      {
        content: added.content,
        date: added.date,
        category: added.category,
        tags: added.tags,
        progress: added.progress,
      },
      { content: "准备季度汇报", date: "2026-07-27", category: "plan", tags: ["t1"], progress: 0 },
    );
    await v.getByText("共 5 条记录").waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("edits an entry in place", async () => {
    const { context, page, errors } = await open();
    await nav(page, "时间线");
    const v = view(page);
    const card = v.locator(".tl-item", { hasText: "客户需求评审" });
    await card.getByRole("button", { name: "编辑" }).click();
    const editor = v.locator(".tl-item", { has: page.getByRole("textbox", { name: "小标题" }) });

    await editor.getByRole("radio", { name: "风险/问题" }).click();
    await editor.getByRole("textbox", { name: "小标题" }).fill("评审结论");
    await editor.getByRole("button", { name: "普通" }).click();
    await editor.getByRole("button", { name: "截止日期" }).click();
    const calendar = editor.getByRole("dialog", { name: "选择截止日期" });
    const calBox = await calendar.boundingBox();
    assert.ok(calBox.x >= 0 && calBox.x + calBox.width <= 1920, `calendar at ${calBox.x}..${calBox.x + calBox.width}`);
    await calendar.locator('[title="2026-07-31"]').click();
    assert.equal(await calendar.count(), 0);
    await editor.getByRole("button", { name: "清除截止日期" }).click();
    assert.equal(await editor.getByRole("dialog", { name: "选择截止日期" }).count(), 0);
    await editor.getByRole("button", { name: "截止日期" }).click();
    await calendar.getByRole("button", { name: "下个月" }).click();
    await calendar.locator('[title="2026-08-03"]').click();
    await editor.getByRole("button", { name: "截止日期 8月3日 周一" }).waitFor();

    await editor.getByRole("button", { name: "1 个标签" }).click();
    const picker = editor.getByRole("dialog", { name: "选择标签" });
    await picker.getByRole("button", { name: /^日常/ }).click();
    await picker.getByRole("button", { name: "会议" }).click();
    await picker.getByRole("button", { name: "确定" }).click();

    await editor.getByRole("textbox", { name: "内容" }).fill("评审 **通过**\n- 补充文档");
    await editor.getByRole("button", { name: "预览" }).click();
    await editor.locator(".markdown-body strong", { hasText: "通过" }).waitFor();
    await editor.locator(".markdown-body li", { hasText: "补充文档" }).waitFor();

    // The slider and the presets write the stored progress at once.
    const slider = editor.getByRole("slider", { name: "进度" });
    await slider.focus();
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    assert.equal((await storedEntry(page, "a2")).progress, 90);
    await editor.getByText("90%").waitFor();
    await editor.getByRole("button", { name: "25%" }).click();
    assert.equal((await storedEntry(page, "a2")).progress, 25);
    assert.equal(await editor.getByRole("button", { name: "25%" }).getAttribute("aria-pressed"), "true");

    await editor.getByRole("button", { name: "保存" }).click();
    const saved = await storedEntry(page, "a2");
    assert.deepEqual(
      {
        content: saved.content,
        heading: saved.heading,
        category: saved.category,
        priority: saved.priority,
        dueDate: saved.dueDate,
        tags: saved.tags,
        progress: saved.progress,
      },
      {
        content: "评审 **通过**\n- 补充文档",
        heading: "评审结论",
        category: "risk",
        priority: "important",
        dueDate: "2026-08-03",
        tags: ["t2", "t3"],
        progress: 25,
      },
    );
    const after = v.locator(".tl-item", { hasText: "评审结论" });
    await after.getByText("高优").waitFor();
    await after.locator(".badge-sm", { hasText: "风险/问题" }).waitFor();
    assert.equal(
      await after.locator(".tl-dot").evaluate((el) => getComputedStyle(el).backgroundColor),
      "rgb(239, 68, 68)",
    );
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("keeps the editor open when the text is emptied", async () => {
    const { context, page } = await open();
    await nav(page, "时间线");
    const v = view(page);
    await v.locator(".tl-item", { hasText: "客户需求评审" }).getByRole("button", { name: "编辑" }).click();
    await v.getByRole("radio", { name: "下周计划" }).click();
    await v.getByRole("textbox", { name: "内容" }).fill("  ");
    assert.equal(await v.getByRole("button", { name: "保存" }).isDisabled(), true);
    assert.equal(await v.getByRole("radio", { name: "下周计划" }).getAttribute("aria-checked"), "true");
    assert.equal((await storedEntry(page, "a2"))?.category ?? "progress", "progress");
    await context.close();
  });

  test("the editor and the day form save on Ctrl+Enter and cancel on Escape, as the quick entry does", async () => {
    const { context, page } = await open();
    await nav(page, "时间线");
    const v = view(page);
    const card = (text) => v.locator(".tl-item", { hasText: text });

    // Editor: Escape closes the date popover first, then leaves the edit, asking before it drops the change.
    await card("客户需求评审").getByRole("button", { name: "编辑" }).click();
    const content = v.getByRole("textbox", { name: "内容" });
    await content.fill("不要保存");
    await v.getByRole("button", { name: "截止日期" }).click();
    await v.getByRole("dialog", { name: "选择截止日期" }).waitFor();
    await content.press("Escape");
    assert.equal(await v.getByRole("dialog", { name: "选择截止日期" }).count(), 0);
    assert.equal(await content.inputValue(), "不要保存");
    await content.press("Escape");
    assert.equal(await answerConfirm(page, true), "放弃未保存的修改？");
    await card("客户需求评审").getByRole("button", { name: "编辑" }).waitFor();
    assert.equal((await storedEntry(page, "a2")).content, "客户需求评审");

    // Ctrl+Enter saves from the text and from the heading.
    await card("客户需求评审").getByRole("button", { name: "编辑" }).click();
    await content.fill("评审完成");
    await content.press("Control+Enter");
    await card("评审完成").getByRole("button", { name: "编辑" }).waitFor();
    assert.equal((await storedEntry(page, "a2")).content, "评审完成");
    await card("评审完成").getByRole("button", { name: "编辑" }).click();
    await v.getByRole("textbox", { name: "小标题" }).fill("结论");
    await v.getByRole("textbox", { name: "小标题" }).press("Control+Enter");
    await card("结论").waitFor();
    assert.equal((await storedEntry(page, "a2")).heading, "结论");

    // Day form: Escape closes it unsaved (asking first), Ctrl+Enter adds the entry to its day.
    const monday = v.getByRole("region", { name: "2026-07-27" });
    await monday.getByRole("button", { name: "添加记录" }).click();
    const text = monday.getByRole("textbox", { name: "内容" });
    await text.fill("丢掉");
    await text.press("Escape");
    assert.equal(await answerConfirm(page, true), "放弃已输入的内容？");
    await monday.getByRole("button", { name: "添加记录" }).waitFor();
    await monday.getByRole("button", { name: "添加记录" }).click();
    await text.fill("周一补记");
    await text.press("Control+Enter");
    await monday.getByText("周一补记").waitFor();
    const all = await stored(page);
    assert.equal(all[0].content, "周一补记");
    assert.equal(all[0].date, "2026-07-27");
    assert.equal(
      all.some((e) => e.content === "丢掉"),
      false,
    );
    await context.close();
  });

  test("an empty week points at the button that is there and the shortcut that is bound", async () => {
    const { context, page } = await open({ seed: { ...SEED, "sw-keybindings": { quickEntry: "Ctrl+Alt+K" } } });
    await nav(page, "时间线");
    const v = view(page);
    await v.getByRole("button", { name: "后一周" }).click();
    await v.getByText("暂无记录").waitFor();
    assert.equal(await v.locator(".empty-state-desc").textContent(), "点击上方「＋ 添加条目」或按 Ctrl+Alt+K 开始");
    await v.getByRole("button", { name: "＋ 添加条目" }).click();
    await page.getByRole("dialog", { name: "快捷录入" }).waitFor();
    await context.close();
  });

  test("asks before deleting a card", async () => {
    const { context, page } = await open();
    await nav(page, "时间线");
    const v = view(page);
    const card = v.locator(".tl-item", { hasText: "客户需求评审" });
    await card.getByRole("button", { name: "删除" }).click();
    assert.equal(await answerConfirm(page, false), "确定删除？");
    assert.equal(await card.count(), 1);
    await card.getByRole("button", { name: "删除" }).click();
    await answerConfirm(page, true);
    await v.getByText("共 3 条记录").waitFor();
    assert.equal(await storedEntry(page, "a2"), undefined);
    await context.close();
  });

  test("keeps the tag picker inside a narrow window", async () => {
    const { context, page } = await open();
    await page.setViewportSize({ width: 900, height: 700 });
    await nav(page, "时间线");
    const v = view(page);
    await v.locator(".tl-item", { hasText: "客户需求评审" }).getByRole("button", { name: "编辑" }).click();
    await v.getByRole("button", { name: "1 个标签" }).click();
    const box = await v.getByRole("dialog", { name: "选择标签" }).boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= 900, `popover at ${box.x}..${box.x + box.width}`);
    await context.close();
  });
});

describe("statistics", () => {
  test("shows the week's figures, the heat map and the top tags", async () => {
    const { context, page, errors } = await open();
    await nav(page, "数据统计");
    const v = view(page);
    const value = (label) => v.locator(".stat-card", { hasText: label }).locator(".stat-val").textContent();
    await v.getByText("2026-07-27 ~ 2026-08-02 · 本周工作统计概览").waitFor();
    assert.equal(await value("本周记录"), "4");
    assert.equal(await value("活跃天数"), "3");
    assert.equal(await value("总记录数"), "5");
    assert.equal(await value("日均产出"), "0.8");
    assert.equal(await v.locator(".heatmap-cell").count(), 84);
    assert.equal(await v.locator(".heatmap-cell").last().getAttribute("title"), "2026-07-29: 1 条");
    assert.equal(await v.locator(".heatmap-cell").first().getAttribute("title"), "2026-05-07: 0 条");
    assert.deepEqual(await v.locator(".tag-bar-lbl").allTextContents(), ["客户", "周报系统", "会议"]);
    assert.deepEqual(await v.locator(".tag-bar-cnt").allTextContents(), ["2", "1", "1"]);
    // No week switcher in this view.
    assert.equal(await page.locator(".tb-ws").count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe("screenshots with the seed data", () => {
  test("weekly, timeline and statistics at 1920x1080", async () => {
    const { context, page, errors } = await open({ seed: null });
    await page.locator(".tbl").waitFor();
    await screenshot(page, "entries-weekly.png");
    await nav(page, "时间线");
    await page.locator(".tl-list").waitFor();
    await screenshot(page, "entries-timeline.png");
    await nav(page, "数据统计");
    await page.locator(".heatmap-g").waitFor();
    await screenshot(page, "entries-stats.png");
    assert.deepEqual(errors, []);
    await context.close();
  });
});
