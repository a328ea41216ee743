// The real program on an English desktop: confirmations are the page's own
// Chinese dialog, drawn on screen and answered from the keyboard, never the
// web view's script dialog; dates and the page's language follow the interface.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import {
  ARTIFACTS,
  geometry,
  openMainLayout,
  reloadAfter,
  screenshot,
  startProgram,
  waitFor,
  windowsOf,
} from "./lib.mjs";

let app;

before(async () => {
  app = await startProgram({
    name: "confirm-locale",
    env: { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", LANGUAGE: "en_US:en" },
  });
  await openMainLayout(app);
});

after(async () => {
  await app?.close();
});

// The colour of one screen pixel as [r, g, b].
function pixel(file, px, py) {
  const out = execFileSync("convert", [`${file}[1x1+${px}+${py}]`, "-depth", "8", "txt:-"], { encoding: "utf8" });
  const m = /\((\d+),(\d+),(\d+)/.exec(out.split("\n")[1]);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}
const near = (a, b) => Math.max(...a.map((v, i) => Math.abs(v - b[i]))) <= 12;

// The main window's drawing area on the screen.
const mainArea = () => {
  const w = windowsOf(app.pid).find((w) => w.name.startsWith("Scribwell"));
  return geometry(w.id);
};

const element = async (css) =>
  Object.values(await app.wd("POST", "/element", { using: "css selector", value: css }))[0];
// Real key presses to the focused element, as the keyboard sends them.
const press = async (css, key) => app.wd("POST", `/element/${await element(css)}/value`, { text: key });
const ENTER = "\uE007";

const settled = () =>
  app.run(`await Promise.all(document.getAnimations().map((a) => a.finished));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);

test("the page speaks Chinese on an English desktop, dates included", async () => {
  assert.deepEqual(
    await app.run(`return {
      language: navigator.language,
      first: navigator.languages[0],
      date: new Date(2026, 11, 16).toLocaleDateString(),
      locale: Intl.DateTimeFormat().resolvedOptions().locale,
    };`),
    { language: "zh-CN", first: "zh-CN", date: "2026/12/16", locale: "zh-CN" },
  );
  // The quick entry's date field, as the web view draws it, for the eye.
  await app.run(`document.querySelector(".nav-item:nth-child(2)").click();`);
  await app.run(
    `const b = [...document.querySelectorAll("button")].find((e) => e.textContent.includes("添加条目")); b.click();`,
  );
  await waitFor("the quick-entry date field", () => app.run(`return !!document.querySelector("#qe-due");`));
  await settled();
  const box = await app.run(
    `const r = document.querySelector("#qe-due").getBoundingClientRect(); return [r.left, r.top, r.width, r.height];`,
  );
  const area = mainArea();
  const field = join(ARTIFACTS, "window-date-field.png");
  // Drawn: the field's own background around dark digits. The screen may show
  // the dialog a frame after the page has drawn it, so the picture is taken
  // again until the field is there.
  await waitFor("the date field's background on screen", async () => {
    const shot = await screenshot("window-date-field-screen");
    execFileSync("convert", [
      shot,
      "-crop",
      `${Math.round(box[2])}x${Math.round(box[3])}+${Math.round(area.x + box[0])}+${Math.round(area.y + box[1])}`,
      "+repage",
      field,
    ]);
    return near(pixel(field, 4, Math.round(box[3] / 2)), [254, 243, 199]);
  });
  const darkest = Number(execFileSync("convert", [field, "-colorspace", "gray", "-format", "%[fx:minima]", "info:"]));
  assert.ok(darkest < 0.5, `text in the field (darkest ${darkest})`);
  await press("#qe-due", "\uE00C");
  await waitFor("the quick entry to close", () => app.run(`return !document.querySelector("#qe-due");`));
});

test("deleting asks in the page's own dialog, drawn on screen and answered by keyboard", async () => {
  await reloadAfter(
    app,
    `
    const d = new Date(), pad = (n) => String(n).padStart(2, "0");
    const today = d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate());
    localStorage.setItem("sw-entries", JSON.stringify([{ id: "w1", content: "窗口里的记录", tags: [], category: "progress",
      progress: 50, priority: "normal", date: today, createdAt: 1, updatedAt: 1, order: 0 }]));`,
  );
  await app.run(`document.querySelector(".nav-item:nth-child(2)").click();`);
  await waitFor("the card", () => app.run(`return document.body.innerText.includes("窗口里的记录");`));
  const deleteButton = `[data-entry-id="w1"] .btn-danger`;

  await press(deleteButton, ENTER);
  await waitFor("the question", () => app.run(`return !!document.querySelector('[role="alertdialog"]');`));
  const seen = await app.run(`const d = document.querySelector('[role="alertdialog"]');
    return {
      title: document.getElementById(d.getAttribute("aria-labelledby")).textContent,
      message: document.getElementById(d.getAttribute("aria-describedby")).textContent,
      buttons: [...d.querySelectorAll("button")].map((b) => b.textContent),
      focused: document.activeElement.textContent,
    };`);
  assert.deepEqual(seen, { title: "Scribwell", message: "确定删除？", buttons: ["取消", "确定"], focused: "取消" });
  // The web view's own script dialog never opened.
  await assert.rejects(app.wd("GET", "/alert/text"), /no such alert/);

  // On screen: the panel's white and the danger red of 确定, over the dimmed page.
  await settled();
  const [panel, ok] = await app.run(`const d = document.querySelector('[role="alertdialog"]');
    const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
    return [box(d), box(d.querySelectorAll("button")[1])];`);
  const area = mainArea();
  let colours = null;
  await waitFor(
    "the dialog drawn on screen",
    async () => {
      const shot = await screenshot("window-confirm-dialog");
      colours = {
        panel: pixel(shot, area.x + panel[0] + 10, area.y + panel[1] + panel[3] / 2),
        button: pixel(shot, area.x + ok[0] + 3, area.y + ok[1] + ok[3] / 2),
        page: pixel(shot, area.x + panel[0] - 40, area.y + panel[1] + panel[3] / 2),
      };
      return (
        near(colours.panel, [255, 255, 255]) &&
        near(colours.button, [220, 38, 38]) &&
        !near(colours.page, [255, 255, 255])
      );
    },
    { timeout: 8000, interval: 300 },
  ).catch(() => assert.fail(`panel, 确定 and the page beside it: ${JSON.stringify(colours)}`));

  // Escape declines and gives the focus back; Enter on the focused 确定 deletes.
  await press(`[role="alertdialog"] button:last-child`, "\uE00C");
  await waitFor("the question to close", () => app.run(`return !document.querySelector('[role="alertdialog"]');`));
  assert.equal(await app.run(`return JSON.parse(localStorage.getItem("sw-entries")).length;`), 1);
  assert.equal(await app.run(`return document.activeElement.textContent;`), "删除");

  await press(deleteButton, " ");
  await waitFor("the question again", () => app.run(`return !!document.querySelector('[role="alertdialog"]');`));
  await press(`[role="alertdialog"] button:last-child`, ENTER);
  await waitFor("the entry to go", () =>
    app.run(`return JSON.parse(localStorage.getItem("sw-entries")).length === 0;`),
  );
});
