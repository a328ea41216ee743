// A content service that sends a 2-million-character what's-new text and a
// 52,800-character announcement: "知道了" and the banner's "✕" stay on screen
// where the page says they are, a real click on each works, the views keep
// their room and the program goes on answering.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { VERSION, geometry, pixel, screenshot, startProgram, waitFor, windowsOf, x } from "./lib.mjs";

const MAIN_TITLE = "Scribwell";

function longText(head, line, length) {
  let text = head;
  for (let i = 1; text.length < length; i++) text += line(i);
  return text.slice(0, length);
}
const CHANGELOG = longText(
  `## Scribwell v${VERSION}\n\n`,
  (i) => `- 第 ${i} 项改进：导出、同步与统计的细节优化\n`,
  2_000_000,
);
const ANNOUNCEMENT = longText("", (i) => `第 ${i} 段公告：本周末服务器例行维护，期间同步暂停。`, 52_800);

// The content service on 127.0.0.1, answering each action with its text.
function startContent() {
  const answers = {
    get_version: VERSION,
    get_notice: "欢迎使用",
    get_changelog: CHANGELOG,
    get_message: `${ANNOUNCEMENT}|https://example.com/news`,
  };
  const server = createServer((req, res) => {
    const act = new URL(req.url, "http://x").searchParams.get("act");
    res.writeHead(act in answers ? 200 : 404, { "content-type": "text/plain; charset=utf-8" });
    res.end(answers[act] ?? "");
  });
  setTimeout(() => server.close(), 120000).unref();
  return new Promise((ok) =>
    server.listen(0, "127.0.0.1", () =>
      ok({ base: `http://127.0.0.1:${server.address().port}/api/content.php`, close: () => server.close() }),
    ),
  );
}

let content;
let app;
let mainId;

before(async () => {
  content = await startContent();
  app = await startProgram({ name: "long-texts", env: { SW_CONTENT_BASE_URL: content.base } });
  await app.waitForShell("main");
  // Consent given, this version's notes never closed: the what's-new dialog is due.
  await app.run(`localStorage.setItem("sw-privacy-consent", "true"); location.reload();`).catch(() => {});
  mainId = await waitFor("the main window", () => windowsOf(app.pid).find((w) => w.name === MAIN_TITLE)?.id);
});
after(async () => {
  await app?.close();
  content?.close();
});

// An element's box in the window and on the screen, with the window's size.
const boxOf = (selector) =>
  app.run(
    `const el = document.querySelector(${JSON.stringify(selector)});
     if (!el) return null;
     const r = el.getBoundingClientRect();
     return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height,
       innerWidth, innerHeight, ratio: devicePixelRatio };`,
  );
// A point of an element's box in screen pixels; the page fills the window's client area.
function onScreen(box, dx, dy) {
  const origin = geometry(mainId);
  return [Math.round(origin.x + (box.left + dx) * box.ratio), Math.round(origin.y + (box.top + dy) * box.ratio)];
}
const inWindow = (b) => b.left >= 0 && b.top >= 0 && b.right <= b.innerWidth && b.bottom <= b.innerHeight;
const cssColour = (selector, property) =>
  app.run(
    `return getComputedStyle(document.querySelector(${JSON.stringify(selector)}))[${JSON.stringify(property)}].match(/\\d+/g).slice(0, 3).map(Number);`,
  );
const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 6);

// Screenshots until each point shows its colour: the page's frame reaches the screen a little after the DOM.
function drawn(name, what, points) {
  let seen;
  return waitFor(
    `${what} on screen (last seen ${JSON.stringify(seen)})`,
    async () => {
      const shot = await screenshot(name);
      seen = points().map(([at, colour]) => [pixel(shot, ...at), colour]);
      return seen.every(([got, want]) => near(got, want));
    },
    { timeout: 20000, interval: 300 },
  );
}

test("a 2-million-character what's-new text scrolls in its dialog and 知道了 is on screen", async () => {
  const BUTTON = ".whats-new-card button";
  await waitFor(
    "the changelog in its dialog",
    () => app.run(`return !!document.querySelector(".whats-new-text h2");`),
    { timeout: 30000 },
  );
  const [shown, scrolls] = await app.run(
    `const t = document.querySelector(".whats-new-text"); return [t.textContent.length, t.scrollHeight > t.clientHeight];`,
  );
  assert.ok(shown < 20000, `${shown} characters laid out`);
  assert.ok(scrolls, "the text scrolls inside the dialog");
  const card = await boxOf(".whats-new-card");
  assert.ok(card.height <= card.innerHeight * 0.7 + 1, JSON.stringify(card));
  const button = await boxOf(BUTTON);
  assert.ok(inWindow(button) && button.top >= card.top && button.bottom <= card.bottom, JSON.stringify(button));

  const colour = await cssColour(BUTTON, "backgroundColor");
  await drawn("long-changelog", "知道了", () => [[onScreen(button, 8, button.height / 2), colour]]);

  x("xdotool", "mousemove", ...onScreen(button, button.width / 2, button.height / 2).map(String), "click", "1");
  await waitFor("the main layout", () => app.run(`return !!document.querySelector(".app-shell");`));
  assert.equal(await app.run(`return localStorage.getItem("sw-last-changelog-ver");`), VERSION);
  assert.equal(await app.run(`return await window.__SW__.core.invoke("get_app_version");`), VERSION);
});

test("a 52,800-character announcement keeps its banner small, ✕ on screen and the view its room", async () => {
  const BAR = ".announcement-bar";
  const CLOSE = ".announcement-close";
  await waitFor("the banner", () => app.run(`return !!document.querySelector(${JSON.stringify(BAR)});`), {
    timeout: 30000,
  });
  const bar = await boxOf(BAR);
  const close = await boxOf(CLOSE);
  const view = await boxOf(".app-content");
  assert.ok(bar.height <= 120, `the banner is ${bar.height} px tall`);
  assert.ok(inWindow(close) && close.top >= bar.top && close.bottom <= bar.bottom, JSON.stringify(close));
  assert.ok(view.height >= view.innerHeight - 200, `the view keeps ${view.height} of ${view.innerHeight} px`);
  assert.ok(
    await app.run(`const t = document.querySelector(".announcement-text"); return t.scrollHeight > t.clientHeight;`),
    "the text scrolls inside the banner",
  );

  // The bar's colour at its corner, and ✕ on its lighter chip of the bar.
  await drawn("long-announcement", "the banner and its ✕", () => [
    [onScreen(bar, 4, 4), [0x1e, 0x29, 0x3b]],
    [onScreen(close, 2, close.height / 2), [64, 73, 88]],
  ]);

  x("xdotool", "mousemove", ...onScreen(close, close.width / 2, close.height / 2).map(String), "click", "1");
  await waitFor("the banner closed", () => app.run(`return !document.querySelector(${JSON.stringify(BAR)});`));
  assert.equal(await app.run(`return await window.__SW__.core.invoke("get_app_version");`), VERSION);
});
