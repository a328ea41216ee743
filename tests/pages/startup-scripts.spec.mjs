// The first screen parses only the page's own scripts: the export libraries
// (jsPDF) arrive when an export starts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { aroundFile, DIST, newPage } from "./harness.mjs";

// Vite's own warning limit for a chunk.
const ENTRY_BUDGET = 500 * 1024;

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

const loadedScripts = (page) =>
  page.evaluate(() =>
    performance
      .getEntriesByType("resource")
      .map((r) => new URL(r.name).pathname)
      .filter((p) => p.endsWith(".js")),
  );

test("the main layout loads the entry chunk alone; a PDF export brings jsPDF", async () => {
  const html = readFileSync(join(DIST, "index.html"), "utf8");
  // The built chunks, and the stand-in of the shell's stored texts.
  const named = [...html.matchAll(/(?:src|href)="(\/[^"]+\.js)"/g)].map((m) => m[1]);
  const bytes = named.reduce((n, p) => n + statSync(join(DIST, p)).size, 0);
  assert.ok(bytes < ENTRY_BUDGET, `the first screen's scripts take ${bytes} bytes`);

  const { context, page } = await newPage(browser, { width: 1440, height: 900 });
  await page.goto(`${server.url}/index.html`);
  await page.locator(".page-container").first().waitFor();
  await page.waitForLoadState("networkidle");
  const first = await loadedScripts(page);
  assert.deepEqual(
    first.filter((p) => !named.includes(p)),
    [],
    "scripts beyond the page's own at start",
  );

  await page.getByText("生成周报", { exact: true }).first().click();
  await page.getByRole("button", { name: "导出周报" }).click();
  await Promise.all([
    page.waitForEvent("download", { timeout: 120_000 }),
    page.getByRole("button", { name: /导出 PDF/ }).click(),
  ]);
  const later = (await loadedScripts(page)).filter((p) => !first.includes(p));
  assert.ok(
    later.some((p) => /\/jspdf[^/]*\.js$/.test(p)),
    `loaded for the export: ${later.join(", ")}`,
  );
  await context.close();
});
