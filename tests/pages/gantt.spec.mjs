// The Gantt planner in Chromium: opened from the sidebar on a fresh profile (the
// sample plan), items added through the dialog, scales and zoom, and the
// one-page PDF export, with a screenshot of the view and of the PDF's page.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { ARTIFACTS, aroundFile, newPage, screenshot } from "./harness.mjs";

// Wednesday 2026-07-29 at 10:00 in Shanghai.
const NOW = new Date("2026-07-29T10:00:00+08:00");
const TIMEZONE = "Asia/Shanghai";

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

async function open({ seed } = {}) {
  const { context, page } = await newPage(browser, { timezoneId: TIMEZONE });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("console", (m) => {
    if (/frame-ancestors' is ignored/.test(m.text())) return;
    if (m.type() === "error" || /Refused to/.test(m.text())) errors.push(m.text());
  });
  await page.clock.setFixedTime(NOW);
  await page.goto(server.url + "/");
  if (seed) {
    await page.evaluate((items) => {
      for (const [k, v] of Object.entries(items))
        localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
    }, seed);
    await page.reload();
  }
  await page.locator(".nav-item", { hasText: "甘特图" }).click();
  await page.locator(".gantt-card").waitFor();
  return { context, page, errors };
}

const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), key);
const rangeText = (page) => page.getByTestId("gantt-range").textContent();
const toolbar = (page) => page.locator(".gantt-toolbar");
const box = async (locator) => {
  const b = await locator.boundingBox();
  assert.ok(b, "element is laid out");
  return b;
};

describe("Gantt planner", () => {
  test("opens from the sidebar with the sample plan, rows and bars level, and scrolls as one", async () => {
    const { context, page, errors } = await open();
    try {
      assert.equal(
        await page
          .locator(".tb-bc")
          .textContent()
          .then((t) => t.includes("甘特图")),
        true,
      );
      assert.equal(await rangeText(page), "06-28 ~ 09-03");
      assert.equal(await page.getByTestId("gantt-bar").count(), 27);
      assert.equal((await stored(page, "sw-gantt-tasks")).length, 27);
      await page.getByTestId("gantt-today-line").waitFor();

      // Today's column carries the today line and the day header marks it.
      const todayCell = page.locator('.gantt-day[data-date="2026-07-29"]');
      const cell = await box(todayCell);
      const line = await box(page.getByTestId("gantt-today-line"));
      assert.ok(
        Math.abs(line.x + line.width / 2 - (cell.x + cell.width / 2)) <= 1.5,
        "today line in the middle of today's column",
      );
      assert.equal(await todayCell.evaluate((e) => getComputedStyle(e).fontWeight), "700");

      // Every bar stands level with its task row.
      const rows = page.getByTestId("gantt-task-row");
      const bars = page.locator(".gantt-bar-box");
      assert.equal(await rows.count(), await bars.count());
      for (const i of [0, 13, 26]) {
        const r = await box(rows.nth(i));
        const b = await box(bars.nth(i));
        assert.ok(Math.abs(r.y - b.y) <= 1, `row ${i} level with its bar (${r.y} vs ${b.y})`);
      }

      // Scrolling the chart body moves the day strip and the row list with it.
      const before = await box(rows.nth(20));
      // Opened with today 200 px from the left edge, as far as the scroll range allows.
      const [initialLeft, maxLeft] = await page
        .locator(".gantt-timeline")
        .evaluate((e) => [e.scrollLeft, e.scrollWidth - e.clientWidth]);
      assert.equal(initialLeft, Math.min(31 * 28 - 200, maxLeft));
      const [left, top] = await page.locator(".gantt-timeline").evaluate((e) => {
        e.scrollTo(150, 400);
        return [e.scrollLeft, e.scrollTop];
      });
      assert.ok(left === 150 && top > 0, `the body scrolls (${left}, ${top})`);
      await page.waitForFunction(
        (top) => document.querySelector(".gantt-list .gantt-shift").style.transform === `translateY(-${top}px)`,
        top,
      );
      const r = await box(rows.nth(20));
      assert.ok(Math.abs(r.y - (before.y - top)) <= 1, "the row list moved with the body");
      const b = await box(bars.nth(20));
      assert.ok(Math.abs(r.y - b.y) <= 1, `still level after scrolling (${r.y} vs ${b.y})`);
      const shifted = await box(todayCell);
      const shiftedLine = await box(page.getByTestId("gantt-today-line"));
      assert.ok(Math.abs(shifted.x - (cell.x + initialLeft - 150)) <= 1, "the day strip moved with the body");
      assert.ok(Math.abs(shiftedLine.x + shiftedLine.width / 2 - (shifted.x + shifted.width / 2)) <= 1.5);
      await page.locator(".gantt-timeline").evaluate((e) => e.scrollTo(17 * 28 - 200, 0));

      await page.getByTestId("gantt-bar").nth(3).hover();
      await page.getByRole("tooltip").getByText("Q3-Q4 路线图待最终确认").waitFor();
      await screenshot(page, "gantt-view.png");
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test("adds a workspace, a project and a task through the dialog", async () => {
    const { context, page, errors } = await open();
    try {
      const ws = toolbar(page).getByPlaceholder("新工作区");
      await ws.fill("市场部");
      await ws.press("Enter");
      const [workspace] = await stored(page, "sw-gantt-workspaces");
      assert.equal(workspace.name, "市场部");
      assert.equal(await toolbar(page).getByRole("combobox", { name: "工作区" }).inputValue(), workspace.id);
      assert.equal(await page.getByTestId("gantt-project-row").count(), 0);

      await toolbar(page).getByRole("button", { name: "+项目" }).click();
      const dialog = page.getByRole("dialog", { name: "新建项目" });
      await dialog.getByLabel("项目名称").fill("品牌发布会");
      await dialog.getByRole("button", { name: "#8b5cf6" }).click();
      await dialog.getByRole("button", { name: "创建" }).click();
      await dialog.waitFor({ state: "detached" });
      const project = (await stored(page, "sw-gantt-projects")).at(-1);
      assert.deepEqual(
        [project.name, project.color, project.workspaceId, project.order],
        ["品牌发布会", "#8b5cf6", workspace.id, 5],
      );

      const row = page.getByTestId("gantt-project-row").filter({ hasText: "品牌发布会" });
      await row.hover();
      await row.getByTitle("在此项目下新建任务").click();
      const taskDialog = page.getByRole("dialog", { name: "新建任务" });
      assert.equal(await taskDialog.getByLabel("所属项目").inputValue(), project.id);
      await taskDialog.getByLabel("任务名称").fill("场地预订");
      await taskDialog.getByLabel("开始日期").fill("2026-07-30");
      await taskDialog.getByLabel("截止日期").fill("2026-08-05");
      await taskDialog.getByLabel(/^进度/).fill("45");
      await taskDialog.getByText("进度: 45%").waitFor();
      await taskDialog.getByLabel("状态").selectOption({ label: "进行中" });
      await taskDialog.getByLabel("备注").fill("<b>需确认</b> 人数");
      await taskDialog.getByRole("button", { name: "创建" }).click();
      await taskDialog.waitFor({ state: "detached" });
      const task = (await stored(page, "sw-gantt-tasks")).at(-1);
      assert.deepEqual(
        [task.projectId, task.name, task.startDate, task.endDate, task.progress, task.status, task.notes],
        [project.id, "场地预订", "2026-07-30", "2026-08-05", 45, "in-progress", "<b>需确认</b> 人数"],
      );

      // The new task's bar: seven day columns from the 30th, in the project's colour.
      const bar = page.getByTestId("gantt-bar");
      assert.equal(await bar.count(), 1);
      const start = await box(page.locator('.gantt-day[data-date="2026-07-30"]'));
      const b = await box(bar);
      assert.ok(Math.abs(b.x - start.x) <= 1 && Math.abs(b.width - 7 * 28) <= 1, `bar at ${b.x}/${b.width}`);
      assert.match(await bar.evaluate((e) => getComputedStyle(e).backgroundColor), /rgba\(139, 92, 246, 0\.09/);
      await bar.hover();
      const tip = page.getByRole("tooltip");
      await tip.getByText("<b>需确认</b> 人数").waitFor();
      assert.equal(await tip.locator("b").count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test("changes the scale and the zoom, and keeps the zoom for the next opening", async () => {
    const { context, page, errors } = await open();
    try {
      const tb = toolbar(page);
      const dayWidth = async () => (await box(page.locator(".gantt-day").nth(5))).width;
      assert.equal(await dayWidth(), 28);
      await tb.getByRole("button", { name: "日", exact: true }).click();
      // The earliest start (28 days before today) in the second column.
      assert.equal(await rangeText(page), "06-30 ~ 09-09");
      assert.equal(await dayWidth(), 72);
      await tb.getByRole("button", { name: "今天" }).click();
      assert.equal(await rangeText(page), "07-29 ~ 10-08");
      assert.equal(await page.locator(".gantt-timeline").evaluate((e) => e.scrollLeft), 0);
      await tb.getByRole("button", { name: "年", exact: true }).click();
      assert.equal(await rangeText(page), "05-02 ~ 08-29");
      assert.equal(await dayWidth(), 14);
      await tb.getByRole("button", { name: "周", exact: true }).click();
      assert.equal(await rangeText(page), "06-24 ~ 09-03");
      await tb.getByTitle("下一页").click();
      assert.equal(await rangeText(page), "07-01 ~ 09-10");

      await tb.getByTitle("放大").click();
      await tb.getByTitle("放大").click();
      assert.equal(await tb.getByTitle("重置").textContent(), "120%");
      assert.equal(await page.evaluate(() => localStorage.getItem("sw-gantt-zoom")), "1.2");
      assert.ok(Math.abs((await dayWidth()) - 52 * 1.2) < 0.5);
      // The regions keep their size: the list stays 240 px wide and the header 40 px high.
      assert.equal((await box(page.locator(".gantt-list"))).width, 240);
      assert.equal((await box(page.locator(".gantt-head"))).height, 40);

      await page.reload();
      await page.locator(".nav-item", { hasText: "甘特图" }).click();
      await page.locator(".gantt-card").waitFor();
      assert.equal(await tb.getByTitle("重置").textContent(), "120%");
      // Scale and range start afresh.
      assert.equal(await rangeText(page), "06-28 ~ 09-03");
      await tb.getByTitle("重置").click();
      assert.equal(await page.evaluate(() => localStorage.getItem("sw-gantt-zoom")), "1");
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test("the 月 and 年 charts are exactly their day columns wide and cut bars at the range end", async () => {
    const { context, page, errors } = await open();
    try {
      const tb = toolbar(page);
      const last = page.getByTestId("gantt-bar").filter({ hasText: "灰度发布与监控上线" });
      // `reaching`: whether the last bar runs into the last day or lies wholly beyond the range.
      const check = async (label, days, dayWidth, reaching) => {
        const timeline = page.locator(".gantt-timeline");
        const [scrollWidth, clientWidth, scrollLeft] = await timeline.evaluate((e) => {
          e.scrollLeft = e.scrollWidth;
          return [e.scrollWidth, e.clientWidth, e.scrollLeft];
        });
        assert.equal(await page.locator(".gantt-day").count(), days, label);
        assert.equal(scrollWidth, days * dayWidth, `${label}: scroll width`);
        assert.equal(scrollLeft, scrollWidth - clientWidth, label);
        // Scrolled fully right, the last day column ends at the chart body's right edge…
        const body = await box(timeline);
        const lastDay = await box(page.locator(".gantt-day").last());
        assert.ok(Math.abs(lastDay.x + lastDay.width - (body.x + clientWidth)) <= 1, `${label}: last day at the edge`);
        // …and the bar that runs past it is cut there.
        const bar = await box(last);
        assert.ok(bar.x + bar.width > lastDay.x + lastDay.width, `${label}: the bar runs past the range`);
        const point = [lastDay.x + lastDay.width - 4, bar.y + bar.height / 2];
        const onBar = await page.evaluate(
          ([x, y]) => document.elementFromPoint(x, y)?.closest(".gantt-bar") !== null,
          point,
        );
        assert.equal(onBar, reaching, `${label}: what the last day shows in the bar's row`);
      };
      await tb.getByRole("button", { name: "月", exact: true }).click();
      assert.equal(await rangeText(page), "06-14 ~ 08-24");
      await check("月", 72, 28, true);
      await tb.getByRole("button", { name: "年", exact: true }).click();
      await tb.getByTitle("上一页").click();
      await tb.getByTitle("上一页").click();
      assert.equal(await rangeText(page), "11-03 ~ 03-02");
      await check("年 ◀◀", 120, 14, false);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test("keeps every toolbar button in reach at the smallest window", async () => {
    const { context, page, errors } = await open();
    try {
      await page.setViewportSize({ width: 900, height: 600 });
      const buttons = toolbar(page).locator("button");
      const labels = await buttons.allTextContents();
      assert.deepEqual(labels, [
        "◀",
        "▶",
        "今天",
        "✕",
        "年",
        "月",
        "周",
        "日",
        "−",
        "100%",
        "+",
        "示例",
        "PDF",
        "+项目",
        "+任务",
      ]);
      const bar = await box(toolbar(page));
      for (let i = 0; i < labels.length; i++) {
        const b = await box(buttons.nth(i));
        assert.ok(
          b.x >= bar.x && b.x + b.width <= bar.x + bar.width + 0.5 && b.y + b.height <= 600,
          `${labels[i]} inside the toolbar and the window`,
        );
        const hit = await buttons.nth(i).evaluate((el) => {
          const r = el.getBoundingClientRect();
          const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
          return top === el || el.contains(top);
        });
        assert.ok(hit, `${labels[i]} is not covered`);
      }
      // The toolbar itself never scrolled to bring one into view.
      assert.equal(await toolbar(page).evaluate((e) => e.scrollLeft), 0);
      await toolbar(page).getByRole("button", { name: "+任务" }).click();
      await page.getByRole("dialog", { name: "新建任务" }).getByRole("button", { name: "取消" }).click();
      await toolbar(page).getByRole("button", { name: "+项目" }).click();
      await page.getByRole("dialog", { name: "新建项目" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test("the dialog by keyboard: focus in the name, Enter creates, Escape closes, Tab stays inside", async () => {
    const { context, page, errors } = await open();
    try {
      const opener = toolbar(page).getByRole("button", { name: "+项目" });
      await opener.focus();
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "新建项目" });
      await dialog.waitFor();
      assert.equal(await dialog.getByLabel("项目名称").evaluate((e) => e === document.activeElement), true);
      await page.keyboard.type("键盘项目");
      await page.keyboard.press("Enter");
      await dialog.waitFor({ state: "detached" });
      assert.equal((await stored(page, "sw-gantt-projects")).at(-1).name, "键盘项目");
      assert.equal(await opener.evaluate((e) => e === document.activeElement), true, "the focus is back");

      // A task: Enter in a date field creates as well; Tab goes round the dialog.
      await toolbar(page).getByRole("button", { name: "+任务" }).click();
      const task = page.getByRole("dialog", { name: "新建任务" });
      await task.waitFor();
      assert.equal(await task.getByLabel("任务名称").evaluate((e) => e === document.activeElement), true);
      const stops = await task.evaluate((d) => d.querySelectorAll("button, input, select, textarea").length);
      for (let i = 0; i < stops + 1; i++) await page.keyboard.press("Tab");
      assert.equal(await task.evaluate((d) => d.contains(document.activeElement)), true);
      await task.getByLabel("任务名称").fill("回车创建");
      await task.getByLabel("截止日期").press("Enter");
      await task.waitFor({ state: "detached" });
      assert.equal((await stored(page, "sw-gantt-tasks")).at(-1).name, "回车创建");

      // Escape drops what was typed; Enter in the notes is a new line, not a save.
      const count = (await stored(page, "sw-gantt-tasks")).length;
      await toolbar(page).getByRole("button", { name: "+任务" }).click();
      await task.getByLabel("备注").fill("第一行");
      await task.getByLabel("备注").press("Enter");
      assert.equal(await task.getByLabel("备注").inputValue(), "第一行\n");
      await page.keyboard.press("Escape");
      await task.waitFor({ state: "detached" });
      assert.equal((await stored(page, "sw-gantt-tasks")).length, count);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test("exports the whole plan as one PDF page and gives the view back", async () => {
    const { context, page, errors } = await open();
    try {
      // A collapsed project stays collapsed in the picture.
      await page.getByTestId("gantt-project-row").filter({ hasText: "测试与发布" }).click();
      const before = await rangeText(page);
      const [download] = await Promise.all([
        page.waitForEvent("download", { timeout: 120_000 }),
        toolbar(page).getByRole("button", { name: "PDF" }).click(),
      ]);
      assert.equal(download.suggestedFilename(), "甘特图.pdf");
      const dir = await mkdtemp(join(tmpdir(), "gantt-pdf-"));
      const path = join(dir, "gantt.pdf");
      await download.saveAs(path);
      const info = execFileSync("pdfinfo", [path]).toString();
      assert.equal(Number(/Pages:\s+(\d+)/.exec(info)[1]), 1);
      const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info).map(Number);
      // 240 px of rows and 59 days of 28 px at three times the size; 4/3 pt per jsPDF px.
      assert.ok(Math.abs(w - ((240 + 59 * 28) * 3 * 4) / 3) < 4, `page width ${w}`);
      assert.ok(w > h, "a wide chart gives a landscape page");
      execFileSync("pdftoppm", ["-png", "-r", "12", "-singlefile", path, join(ARTIFACTS, "gantt-pdf")]);

      await toolbar(page).getByRole("button", { name: "PDF" }).waitFor({ state: "visible" });
      await page.waitForFunction(
        () =>
          [...document.querySelectorAll(".gantt-toolbar button")].find((b) => b.textContent === "PDF")?.disabled ===
          false,
      );
      assert.equal(await rangeText(page), before);
      const card = page.getByTestId("gantt-card");
      assert.equal(
        await card.evaluate((e) => [e.style.width, e.style.display, getComputedStyle(e).opacity].join("|")),
        "||1",
      );
      assert.equal(
        await page
          .locator(".gantt-zoom")
          .first()
          .evaluate((e) => e.style.zoom),
        "1",
      );
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
});
