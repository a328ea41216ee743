// A long week in Chromium: the timeline and the weekly matrix render their first
// screen, and scrolling down brings every further card and row, to the last.
import { test } from "node:test";
import assert from "node:assert/strict";
import { aroundFile, newPage, seedStorage } from "./harness.mjs";

const NOW = new Date("2026-07-29T10:00:00+08:00");
const COUNT = 150;

const entries = Array.from({ length: COUNT }, (_, i) => ({
  id: `long-${i}`,
  content: `第${i}条记录`,
  tags: [`p-${i}`],
  category: "progress",
  progress: 0,
  priority: "normal",
  date: i < COUNT / 2 ? "2026-07-29" : "2026-07-28",
  createdAt: NOW.getTime() - i * 1000,
  updatedAt: NOW.getTime() - i * 1000,
  order: 0,
}));

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

// Scrolls the view's scrolling box to its end, again after each new page, until
// `selector` matches COUNT elements; gives the counts seen on the way.
async function scrollToEnd(page, selector) {
  const count = () => page.locator(selector).count();
  const seen = [await count()];
  while (seen.at(-1) < COUNT) {
    await page.locator(".app-content").evaluate((el) => el.scrollTo(0, el.scrollHeight));
    const grown = await page
      .waitForFunction(([css, n]) => document.querySelectorAll(css).length > n, [selector, seen.at(-1)], {
        timeout: 10_000,
      })
      .then(
        () => true,
        () => false,
      );
    if (!grown) break;
    seen.push(await count());
  }
  return seen;
}

test("a long week's cards and rows come as the view scrolls", async () => {
  const { context, page } = await newPage(browser, { timezoneId: "Asia/Shanghai" });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.clock.setFixedTime(NOW);
  await seedStorage(page, server.url + "/", {
    "sw-version": "7",
    "sw-categories": [],
    "sw-tags": [],
    "sw-entries": entries,
  });

  await page.locator(".nav-item", { hasText: "时间线" }).click();
  await page.getByText(`共 ${COUNT} 条记录`).waitFor();
  await page.locator(".tl-item").first().waitFor();
  const seen = await scrollToEnd(page, ".tl-item");
  assert.ok(seen[0] > 0 && seen[0] < COUNT, `first screen: ${seen[0]} cards`);
  assert.equal(seen.at(-1), COUNT, `cards while scrolling: ${seen.join(", ")}`);
  await page.getByText(`第${COUNT - 1}条记录`).waitFor();
  assert.equal(await page.getByRole("button", { name: "+ 添加记录" }).count(), 2);

  await page.locator(".nav-item", { hasText: "周报总览" }).click();
  await page.getByText(`${COUNT} 个项目 · ${COUNT} 条记录`).first().waitFor();
  await page.locator(".tbl tbody tr").first().waitFor();
  const seenRows = await scrollToEnd(page, ".tbl tbody tr");
  assert.ok(seenRows[0] > 0 && seenRows[0] < COUNT, `first screen: ${seenRows[0]} rows`);
  assert.equal(seenRows.at(-1), COUNT, `rows while scrolling: ${seenRows.join(", ")}`);
  await page.getByText(`p-${COUNT - 1}`, { exact: true }).waitFor();

  assert.deepEqual(errors, []);
  await context.close();
});
