// The floating ball in the real program: it takes the main window's place while
// that is minimised, opens the entry panel on a click, moves on a drag, and an
// entry saved there reaches the main window. Needs a compositor for the
// transparent corners, so it runs its own xcompmgr.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { skipFirstRun, startProgram, waitFor, windowsOf, geometry, x, screenshot, painted, pointerTo } from "./lib.mjs";

let compositor;
let app;

before(async () => {
  compositor = spawn("xcompmgr", [], { stdio: "ignore" });
  // GTK picks the windows' visuals by whether a compositor runs when the program starts.
  await waitFor("the compositor", () => {
    try {
      return x("xdotool", "search", "--name", "^xcompmgr$") !== "";
    } catch {
      return false;
    }
  });
  app = await startProgram({ name: "floating-ball" });
});

after(async () => {
  await app?.close();
  if (compositor && compositor.exitCode === null) compositor.kill("SIGTERM");
});

const MAIN_TITLE = /Scribwell/;
const FLOATING_TITLE = "快捷录入";

function windowId(title) {
  const w = windowsOf(app.pid).find((w) => (typeof title === "string" ? w.name === title : title.test(w.name)));
  return w?.id;
}

// The colour of one screen pixel as [r, g, b].
function pixel(file, px, py) {
  const out = execFileSync("convert", [`${file}[1x1+${px}+${py}]`, "-depth", "8", "txt:-"], { encoding: "utf8" });
  const m = /\((\d+),(\d+),(\d+)/.exec(out.split("\n")[1]);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}
const distance = (a, b) => Math.max(...a.map((v, i) => Math.abs(v - b[i])));

// The screen shows the collapsed ball in the window at g: a transparent corner
// over what lies behind it and the ball's own colour in its middle.
async function drawnBall(g, name) {
  // The first paint after showing can lag behind the window's mapping.
  let seen = null;
  try {
    await waitFor(
      "a transparent corner around a drawn ball",
      async () => {
        const shot = await screenshot(name);
        const behind = pixel(shot, g.x - 6, g.y + 3);
        seen = { corner: pixel(shot, g.x + 2, g.y + 2), ball: pixel(shot, g.x + 36, g.y + 36), behind };
        return distance(seen.corner, behind) <= 8 && distance(seen.ball, behind) > 40;
      },
      { timeout: 6000, interval: 300 },
    );
  } catch {
    assert.fail(`corner, ball and what lies behind: ${JSON.stringify(seen)}`);
  }
}

async function element(css) {
  const found = await app.wd("POST", "/element", { using: "css selector", value: css });
  return Object.values(found)[0];
}

async function mainLayout() {
  await skipFirstRun(app);
  await waitFor(
    "the weekly matrix",
    async () => {
      await app.use("main");
      return app.run(
        `return !!document.querySelector('[aria-label="未分类 本周进展"]') || document.body.innerText.includes("周报总览");`,
      );
    },
    { timeout: 20000 },
  );
}

test("the ball replaces the minimised main window, opens the panel, saves, moves, and leaves again", async () => {
  await mainLayout();
  await app.waitForShell("floating");
  const mainId = await waitFor("the main window", () => windowId(MAIN_TITLE));

  // Minimise main: the ball shows at the bottom-right corner.
  x("xdotool", "windowminimize", mainId);
  const floatingId = await waitFor("the floating window", () => {
    const id = windowId(FLOATING_TITLE);
    return id && geometry(id).mapped ? id : null;
  });
  let g = await waitFor("the ball at its corner", () => {
    const now = geometry(floatingId);
    return now.width === 72 && now.height === 72 && now.x === 1920 - 88 && now.y === 1080 - 104 ? now : null;
  });
  await drawnBall(g, "floating-ball");

  // A click opens the 400 by 620 panel.
  pointerTo(g.x + 36, g.y + 36);
  x("xdotool", "click", "1");
  g = await waitFor("the panel", () => {
    const now = geometry(floatingId);
    return now.width === 400 && now.height === 620 ? now : null;
  });
  assert.deepEqual([g.x, g.y], [1920 - 416, 1080 - 652]);

  // Save an entry there.
  await app.use("floating");
  const words = `悬浮窗条目 ${Date.now() % 100000}`;
  await waitFor("the panel's text area", () => app.run(`return !!document.querySelector("textarea");`));
  await painted(app);
  await screenshot("floating-panel");
  const text = await element("textarea");
  await app.wd("POST", `/element/${text}/value`, { text: words });
  const save = await element("button.btn-primary");
  await app.wd("POST", `/element/${save}/click`, {});

  await waitFor("the ball again", () => {
    const now = geometry(floatingId);
    return now.width === 72 && now.height === 72 ? now : null;
  });
  await app.use("main");
  await waitFor("the entry in the main window's matrix", () =>
    app.run(
      `const cell = document.querySelector('[aria-label="未分类 本周进展"]');
       return !!cell && cell.innerText.includes(${JSON.stringify(words)});`,
    ),
  );

  // Dragging the ball moves the window and does not open the panel.
  g = geometry(floatingId);
  pointerTo(g.x + 36, g.y + 36);
  x("xdotool", "mousedown", "1");
  for (let i = 1; i <= 12; i++) {
    pointerTo(g.x + 36 - i * 20, g.y + 36 - i * 15);
  }
  x("xdotool", "mouseup", "1");
  const moved = await waitFor("the ball moved", () => {
    const now = geometry(floatingId);
    return Math.abs(now.x - g.x) > 100 ? now : null;
  });
  // Whatever the page made of the release, it has made it once it has drawn after
  // it and the shell has answered a command asked after it.
  await app.use("floating");
  await painted(app);
  await app.run(`return await window.__SW__.core.invoke("get_app_version");`);
  const after = geometry(floatingId);
  assert.deepEqual([after.width, after.height], [72, 72], "a drag does not open the panel");
  assert.ok(
    Math.abs(moved.x - (g.x - 240)) <= 12 && Math.abs(moved.y - (g.y - 180)) <= 12,
    `moved to ${moved.x},${moved.y}`,
  );
  await app.use("floating");
  assert.equal(
    await app.run(`return !!document.querySelector(".floating-ball") && !document.querySelector("textarea");`),
    true,
  );

  // Restoring main hides the ball.
  x("xdotool", "windowactivate", mainId);
  await waitFor("the ball hidden", () => !geometry(floatingId).mapped);

  // Minimised again, main is replaced by the ball at its corner, not where it was dragged.
  x("xdotool", "windowminimize", mainId);
  g = await waitFor("the ball back at its corner", () => {
    const now = geometry(floatingId);
    return now.mapped && now.width === 72 && now.x === 1920 - 88 && now.y === 1080 - 104 ? now : null;
  });
  await drawnBall(g, "floating-ball-after-drag");

  // The panel open when main comes back: minimising main again shows the
  // collapsed ball at its corner, and the page hears that it is the ball.
  pointerTo(g.x + 36, g.y + 36);
  x("xdotool", "click", "1");
  await waitFor("the panel", () => geometry(floatingId).width === 400);
  await app.use("floating");
  await app.run(
    `window.__collapsed = 0; await window.__SW__.event.listen("floating-collapsed", () => { window.__collapsed++; });`,
  );
  x("xdotool", "windowactivate", mainId);
  await waitFor("the panel hidden", () => !geometry(floatingId).mapped);
  x("xdotool", "windowminimize", mainId);
  g = await waitFor("the ball at its corner once more", () => {
    const now = geometry(floatingId);
    return now.mapped && now.width === 72 && now.height === 72 && now.x === 1920 - 88 && now.y === 1080 - 104
      ? now
      : null;
  });
  await waitFor("the page told it is the ball", () => app.run("return window.__collapsed === 1;"));
  await waitFor("the page drawn as the ball", () =>
    app.run(`return !!document.querySelector(".floating-ball") && !document.querySelector("textarea");`),
  );
  await drawnBall(g, "floating-ball-after-open-panel");
  x("xdotool", "windowactivate", mainId);
  await waitFor("the ball hidden at last", () => !geometry(floatingId).mapped);
});

test("the stand-alone button page runs its script under the page policy and asks for the dialog", async () => {
  await app.use("floating");
  await app.run(
    `window.__sawOpen = false; await window.__SW__.event.listen("open-quick-entry", () => { window.__sawOpen = true; });`,
  );
  await app.use("main");
  await app.wd("POST", "/url", { url: "app://localhost/floating-btn.html" });
  const btn = await waitFor("the + button", () => element("#btn"));
  await app.wd("POST", `/element/${btn}/click`, {});
  await app.use("floating");
  await waitFor("open-quick-entry in the other window", () => app.run(`return window.__sawOpen;`));
});
