// One run of the program: its two windows, the bridge, events, the shared
// storage, the floating ball and its drag region, downloads, and the end.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import {
  VERSION,
  geometry,
  painted,
  pointerTo,
  prop,
  screenshot,
  startProgram,
  waitFor,
  windowsOf,
  within,
  x,
} from "./lib.mjs";

const MAIN_TITLE = "Scribwell";
const FLOATING_TITLE = "快捷录入";
const SCREEN = { width: 1920, height: 1080 };
const BALL = { x: SCREEN.width - 88, y: SCREEN.height - 104, width: 72, height: 72 };
const PANEL = { x: SCREEN.width - 416, y: SCREEN.height - 652, width: 400, height: 620 };

describe("a running program", () => {
  let app;
  let ids;
  const invoke = (cmd, args) =>
    app.run(`return await window.__SW__.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})});`);
  const rejection = (cmd, args) =>
    app.rejection(`return await window.__SW__.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})});`);
  const box = (id) => {
    const g = geometry(id);
    return { x: g.x, y: g.y, width: g.width, height: g.height };
  };

  before(async () => {
    app = await startProgram({ name: "windows" });
    await app.waitForShell("main");
    await app.waitForShell("floating");
    ids = await waitFor("both X windows", () => {
      const named = windowsOf(app.pid);
      const main = named.filter((w) => w.name === MAIN_TITLE);
      const floating = named.filter((w) => w.name === FLOATING_TITLE);
      return main.length && floating.length ? { main: main[0].id, floating: floating[0].id, named } : null;
    });
  });
  after(async () => {
    await app?.close();
  });

  test("starts with main shown and maximised and floating hidden, undecorated, above and out of the taskbar", async () => {
    assert.equal(ids.named.filter((w) => w.name === MAIN_TITLE).length, 1);
    assert.equal(ids.named.filter((w) => w.name === FLOATING_TITLE).length, 1);
    assert.equal((await app.wd("GET", "/window/handles")).length, 2);

    const main = await waitFor("main maximised", () => {
      const state = prop(ids.main, "_NET_WM_STATE");
      return /MAXIMIZED_VERT/.test(state) && /MAXIMIZED_HORZ/.test(state) && geometry(ids.main).mapped ? state : null;
    });
    assert.match(main, /MAXIMIZED_HORZ/);
    assert.equal(geometry(ids.floating).mapped, false);
    assert.match(prop(ids.floating, "_MOTIF_WM_HINTS"), /0x2, 0x0, 0x0/);

    await app.use("main");
    const floating = { label: "floating" };
    assert.equal(await invoke("plugin:window|is_visible", floating), false);
    assert.equal(await invoke("plugin:window|is_decorated", floating), false);
    assert.equal(await invoke("plugin:window|is_always_on_top", floating), true);
    assert.equal(await invoke("plugin:window|is_resizable", floating), false);
    assert.equal(await invoke("plugin:window|is_maximized"), true);
    await screenshot("program-started");
  });

  test("the bridge answers commands and rejects with its own texts", async () => {
    for (const label of ["main", "floating"]) {
      await app.use(label);
      assert.equal(await invoke("get_app_version"), VERSION, label);
    }
    await app.use("main");
    assert.equal(await rejection("get_app_versio"), "Command get_app_versio not found");
    assert.equal(await rejection("GET_APP_VERSION"), "Command GET_APP_VERSION not found");
    assert.equal(
      await rejection("open_url", {}),
      "invalid args `url` for command `open_url`: command open_url missing required key url",
    );
    const refused = await rejection("plugin:window|set_size", {
      label: "main",
      value: { Physical: { width: 300, height: 300 } },
    });
    assert.match(refused, /plugin:window\|set_size/);
    assert.equal(await invoke("plugin:app|version"), VERSION);
    assert.equal(await invoke("plugin:app|name"), "Scribwell");
    assert.match(await rejection("plugin:app|app_hide"), /plugin:app\|app_hide/);
  });

  test("bytes reach the shell as a bytes payload, and malformed bridge messages are refused without harm", async () => {
    await app.use("main");
    assert.equal(
      await app.rejection(`return await window.__SW__.core.invoke("open_url", new Uint8Array([104, 105]));`),
      "invalid args `url` for command `open_url`: command open_url expected a value for key url but the IPC call used a bytes payload",
    );
    const answers = await app.run(`const ipc = window.webkit.messageHandlers.ipc;
      const bad = [42, null, "not json", "[]", "{}", '{"kind":5}', '{"kind":"invoke"}', '{"kind":"invoke","cmd":7,"args":"x"}',
        '{"kind":"drag","x":"a"}', '{"kind":"drag","x":10,"y":10}', '{"kind":"nothing"}'];
      const out = [];
      for (const m of bad) out.push(await ipc.postMessage(m).then((v) => "resolved " + v, (e) => "rejected " + e.message));
      return out;`);
    assert.equal(answers.length, 11);
    for (const a of answers) assert.match(a, /^(rejected|resolved)/);
    assert.equal(answers[0], "rejected malformed bridge message");
    // A drag that arrives after the press has ended starts no move.
    assert.equal(answers[9], "rejected the primary button is not pressed");
    assert.equal(await invoke("get_app_version"), VERSION);
  });

  test("neither developer tools nor zoom keys do anything in main", async () => {
    await app.use("main");
    const before = await app.run("return [innerWidth, innerHeight, devicePixelRatio];");
    const count = windowsOf(app.pid).length;
    x("wmctrl", "-i", "-a", ids.main);
    await waitFor("main focused", () => x("xdotool", "getactivewindow") === String(Number(ids.main)));
    await app.run(`window.__lastKey = ""; addEventListener("keydown", (e) => (window.__lastKey = e.key), true);`);
    for (const key of ["F12", "ctrl+shift+i", "ctrl+shift+c", "ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+minus"]) {
      x("xdotool", "key", key);
    }
    // Keys arrive in order: once the page has this one, it has had all of them.
    x("xdotool", "key", "F8");
    await waitFor("the keys handled", () => app.run(`return window.__lastKey === "F8";`));
    await painted(app);
    assert.deepEqual(await app.run("return [innerWidth, innerHeight, devicePixelRatio];"), before);
    assert.equal(windowsOf(app.pid).length, count);
  });

  test("an event reaches the listening pages of both windows, the hidden one too, until it is unlistened", async () => {
    const events = () => app.run("return window.__got.map((e) => e.event);");
    for (const label of ["main", "floating"]) {
      await app.use(label);
      await app.run(`window.__got = [];
        window.__stop = await window.__SW__.event.listen("window-test", (e) => window.__got.push(e));
        await window.__SW__.event.listen("entry-submitted", (e) => window.__got.push(e));`);
    }
    await app.use("main");
    await app.run(`await window.__SW__.event.emit("window-test", { n: 1, text: "周报" });`);
    await app.use("floating");
    const got = await waitFor("the event in floating", () =>
      app.run("return window.__got.length ? window.__got : null;"),
    );
    assert.deepEqual(
      got.map((e) => [e.event, e.payload]),
      [["window-test", { n: 1, text: "周报" }]],
    );
    await app.run("window.__stop(); window.__got = [];");
    await invoke("submit_from_floating");

    await app.use("main");
    await waitFor("both events in main", async () => (await events()).length === 2);
    await app.run("window.__got = [];");
    await invoke("submit_from_floating");
    await app.run(`await window.__SW__.event.emit("window-test", null);`);
    await waitFor("the events in main", async () => (await events()).length === 2);
    assert.deepEqual(await events(), ["entry-submitted", "window-test"]);
    await app.use("floating");
    // Events reach a page in the order they were sent: once floating has a later
    // one, it has had every one before it.
    await app.run(`window.__marks = 0; await window.__SW__.event.listen("window-test-mark", () => window.__marks++);`);
    await app.run(`await window.__SW__.event.emit("window-test-mark", null);`);
    await waitFor("the mark in floating", () => app.run("return window.__marks === 1;"));
    assert.deepEqual(await events(), ["entry-submitted", "entry-submitted"]);
  });

  test("local storage written by main is read by floating", async () => {
    const value = `stored ${Date.now()} 周报`;
    await app.use("main");
    await app.run(`localStorage.setItem("sw-window-test", ${JSON.stringify(value)});`);
    await app.use("floating");
    assert.equal(
      await waitFor("the value in floating", () => app.run(`return localStorage.getItem("sw-window-test");`)),
      value,
    );
  });

  test("a page's download lands in the download folder under its own name, then under a new one", async () => {
    await app.use("main");
    const save = `const a = document.createElement("a");
      a.href = URL.createObjectURL(new Blob(["<html>report</html>"], { type: "application/msword" }));
      a.download = "周报_2026-07-27.doc";
      document.body.append(a); a.click(); a.remove();`;
    const dir = join(app.home, "Downloads");
    await app.run(save);
    await waitFor("the first download", () => existsSync(join(dir, "周报_2026-07-27.doc")));
    await app.run(save);
    await waitFor("the second download", () => existsSync(join(dir, "周报_2026-07-27 (1).doc")));
    assert.equal(readFileSync(join(dir, "周报_2026-07-27.doc"), "utf8"), "<html>report</html>");
  });

  test("minimising main shows the ball at the bottom right; expand and collapse resize it; restoring hides it", async () => {
    x("xdotool", "windowminimize", ids.main);
    const ball = await waitFor("the ball", () => {
      const g = geometry(ids.floating);
      return g.mapped && g.width === BALL.width && g.x === BALL.x && g.y === BALL.y ? g : null;
    });
    assert.deepEqual({ x: ball.x, y: ball.y, width: ball.width, height: ball.height }, BALL);
    const state = prop(ids.floating, "_NET_WM_STATE");
    assert.match(state, /_NET_WM_STATE_ABOVE/);
    assert.match(state, /_NET_WM_STATE_SKIP_TASKBAR/);
    assert.match(prop(ids.floating, "_NET_FRAME_EXTENTS"), /= 0, 0, 0, 0/);
    await app.use("floating");
    await painted(app); // the first frames after showing
    await screenshot("window-floating-ball");

    await invoke("expand_floating");
    await waitFor("the panel", () => JSON.stringify(box(ids.floating)) === JSON.stringify(PANEL));
    await invoke("collapse_floating");
    await waitFor("the ball again", () => JSON.stringify(box(ids.floating)) === JSON.stringify(BALL));

    x("wmctrl", "-i", "-a", ids.main);
    await waitFor("the ball hidden", () => !geometry(ids.floating).mapped);
    await waitFor("main restored", () => !/_NET_WM_STATE_HIDDEN/.test(prop(ids.main, "_NET_WM_STATE")));
  });

  test("a drag region moves the window on a drag and takes a click as a click", async () => {
    x("xdotool", "windowminimize", ids.main);
    await waitFor("the ball", () => geometry(ids.floating).mapped && box(ids.floating).x === BALL.x);
    await app.use("floating");
    await app.run(`const region = document.createElement("div");
      region.setAttribute("data-sw-drag-region", "");
      region.style.cssText = "position:fixed;inset:0;z-index:2147483647;background:rgba(0,0,0,0.01)";
      window.__clicks = 0;
      region.addEventListener("click", () => window.__clicks++);
      document.body.append(region);`);
    const cx = String(BALL.x + 36),
      cy = String(BALL.y + 36);
    x("xdotool", "mousemove", cx, cy, "click", "1");
    await waitFor("the click", () => app.run("return window.__clicks === 1;"));
    assert.equal(box(ids.floating).x, BALL.x);

    x("xdotool", "mousemove", cx, cy, "mousedown", "1");
    for (let i = 1; i <= 10; i++) {
      pointerTo(BALL.x + 36 - 6 * i, BALL.y + 36 - 4 * i);
    }
    x("xdotool", "mouseup", "1");
    const moved = await waitFor("the moved ball", () => {
      const b = box(ids.floating);
      return b.x < BALL.x - 40 && b.y < BALL.y - 25 ? b : null;
    });
    assert.ok(Math.abs(moved.x - (BALL.x - 60)) <= 8 && Math.abs(moved.y - (BALL.y - 40)) <= 8, JSON.stringify(moved));
    assert.equal(await app.run("return window.__clicks;"), 1);

    x("wmctrl", "-i", "-a", ids.main);
    await waitFor("the ball hidden", () => !geometry(ids.floating).mapped);
  });

  test("open_quick_entry brings main back with the focus and hides the ball", async () => {
    x("xdotool", "windowminimize", ids.main);
    await waitFor("the ball", () => geometry(ids.floating).mapped);
    await app.use("floating");
    await invoke("open_quick_entry");
    await waitFor("the ball hidden", () => !geometry(ids.floating).mapped);
    await waitFor("main focused", () => x("xdotool", "getactivewindow") === String(Number(ids.main)));
    await app.use("main");
    assert.equal(await invoke("plugin:window|is_minimized"), false);
    assert.equal(await invoke("plugin:window|is_focused"), true);
  });

  test("restored, main is 1280 by 800 and centred, and it stops shrinking at 900 by 600", async () => {
    await app.use("main");
    await invoke("plugin:window|internal_toggle_maximize");
    // The window manager resizes first and places the frame after.
    let last = "";
    const restored = await waitFor(
      "main restored and still",
      () => {
        const g = geometry(ids.main);
        const same = JSON.stringify(g) === last;
        last = JSON.stringify(g);
        return g.width === 1280 && same ? g : null;
      },
      { interval: 250 },
    );
    assert.equal(restored.height, 800);
    assert.ok(Math.abs(restored.x - 320) <= 10 && Math.abs(restored.y - 140) <= 30, JSON.stringify(restored));
    assert.equal(await invoke("plugin:window|is_maximized"), false);
    x("xdotool", "windowsize", ids.main, "500", "300");
    // The window manager may grant the request first; the window then holds its minimum.
    const smallest = await waitFor("main at its smallest size, 900 by 600", () => {
      const g = geometry(ids.main);
      return g.width === 900 && g.height === 600 ? g : null;
    });
    assert.deepEqual([smallest.width, smallest.height], [900, 600]);
  });

  test("process.exit(0) ends the program with status 0", async () => {
    await app.use("main");
    // The exit may cut the script's answer short.
    await app.run("window.__SW__.process.exit(0); return null;").catch(() => {});
    const end = await within(app.exited, 10000);
    assert.deepEqual(end, { code: 0, signal: null });
  });
});
