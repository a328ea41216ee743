// What the program makes of its environment: the remote-inspector variables
// are cleared, so no inspector port opens; sizes and places are physical
// pixels also at a scale factor of 2.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { connect } from "node:net";
import { BIN, freePort, geometry, homeEnv, newHome, startProgram, waitFor, windowsOf, within, x } from "./lib.mjs";

const refused = (port) =>
  new Promise((ok) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      ok(false);
    });
    socket.once("error", () => ok(true));
  });

test("the remote-inspector variables open no port", async () => {
  const [http, plain] = [await freePort(), await freePort()];
  const proc = spawn(BIN, [], {
    env: {
      ...process.env,
      ...homeEnv(newHome()),
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}`,
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${plain}`,
    },
    stdio: "ignore",
  });
  const exited = new Promise((ok) => proc.once("exit", ok));
  try {
    await waitFor("the main window", () => windowsOf(proc.pid).some((w) => w.name === "Scribwell"));
    await waitFor("the page", async () => true, { timeout: 1500 }); // let the web processes start
    assert.equal(await refused(http), true);
    assert.equal(await refused(plain), true);
  } finally {
    proc.kill("SIGTERM");
    if ((await within(exited, 3000, "late")) === "late") proc.kill("SIGKILL");
  }
});

test("at scale factor 2 sizes and places are physical pixels", async (t) => {
  const app = await startProgram({ env: { GDK_SCALE: "2" }, name: "scale-2" });
  try {
    await app.waitForShell("main");
    await app.waitForShell("floating");
    assert.equal(await app.run(`return await window.__SW__.core.invoke("plugin:window|scale_factor");`), 2);
    const monitor = await app.run(`return await window.__SW__.core.invoke("plugin:window|primary_monitor");`);
    assert.deepEqual([monitor.size, monitor.scaleFactor], [{ width: 1920, height: 1080 }, 2]);
    const find = (title) => windowsOf(app.pid).find((w) => w.name === title)?.id;
    const main = await waitFor("main", () => find("Scribwell"));
    const floating = await waitFor("floating", () => find("快捷录入"));
    x("xdotool", "windowminimize", main);
    const ball = await waitFor("the ball", () => {
      const g = geometry(floating);
      return g.mapped && g.x === 1920 - 176 ? g : null;
    });
    await t.test("the ball sits 88 and 104 scaled pixels from the corner", () => {
      assert.deepEqual([ball.x, ball.y], [1744, 872]);
    });
    // The ball's and the panel's sizes are logical pixels like their offsets,
    // so at scale 2 the ball keeps its look instead of shrinking to a quarter.
    await t.test("the ball is 72 by 72 logical pixels and the panel 400 wide", async () => {
      assert.deepEqual([ball.width, ball.height], [144, 144]);
      await app.run(`await window.__SW__.core.invoke("expand_floating");`);
      const panel = await waitFor("the panel", () => (geometry(floating).x === 1920 - 832 ? geometry(floating) : null));
      // 620 logical pixels are taller than this 540-pixel logical screen, so
      // only the width and the place are the shell's to keep here.
      assert.deepEqual([panel.x, panel.y, panel.width], [1920 - 832, 0, 800]);
    });
  } finally {
    await app.close();
  }
});
