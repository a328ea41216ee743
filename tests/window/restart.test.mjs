// Across starts: closing main ends the program, local storage survives, and a
// second start while one runs hands over to the running one.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { BIN, geometry, homeEnv, newHome, prop, startProgram, waitFor, windowsOf, within, x } from "./lib.mjs";

test("closing main ends the program with status 0; what it stored is there on the next start", async () => {
  const home = newHome();
  const value = `kept ${Date.now()} 周报`;
  let app = await startProgram({ home, name: "restart-first" });
  try {
    await app.waitForShell("main");
    await app.run(`localStorage.setItem("sw-window-restart", ${JSON.stringify(value)});`);
    const main = await waitFor("main's X window", () => windowsOf(app.pid).find((w) => w.name === "Scribwell"));
    x("wmctrl", "-i", "-c", main.id);
    const end = await within(app.exited, 10000);
    assert.deepEqual(end, { code: 0, signal: null });
  } finally {
    await app.close();
  }

  app = await startProgram({ home, name: "restart-second" });
  try {
    await app.waitForShell("floating");
    assert.equal(await app.run(`return localStorage.getItem("sw-window-restart");`), value);

    // A second start on the same profile brings the running main window back
    // and leaves at once, with status 0.
    const main = await waitFor("main's X window", () => windowsOf(app.pid).find((w) => w.name === "Scribwell"));
    x("xdotool", "windowminimize", main.id);
    await waitFor("main minimised", () => /_NET_WM_STATE_HIDDEN/.test(prop(main.id, "_NET_WM_STATE")));
    const second = spawn(BIN, [], { env: { ...process.env, ...homeEnv(home) }, stdio: "ignore" });
    const code = await within(new Promise((ok) => second.once("exit", (c) => ok(c))), 10000, "still running");
    if (code === "still running") second.kill("SIGKILL");
    assert.equal(code, 0);
    await waitFor("main presented", () => !/_NET_WM_STATE_HIDDEN/.test(prop(main.id, "_NET_WM_STATE")));
    assert.equal(app.exitInfo, null);
  } finally {
    await app.close();
  }
});

test("two starts at once end with one program whose main window is shown", async () => {
  const home = newHome();
  const starts = [0, 1].map(() => {
    const proc = spawn(BIN, [], {
      env: { ...process.env, ...homeEnv(home), SW_CONTENT_BASE_URL: "http://127.0.0.1:9/api" },
      stdio: "ignore",
    });
    return { proc, exited: new Promise((ok) => proc.once("exit", (code) => ok(code))) };
  });
  try {
    // The later one leaves with status 0, whether or not the first listened yet.
    const first = await Promise.race(starts.map((s, i) => s.exited.then((code) => ({ i, code }))));
    assert.equal(first.code, 0);
    const running = starts[1 - first.i];
    const main = await waitFor(
      "the main window of the one that runs",
      () => {
        const w = windowsOf(running.proc.pid).find((w) => w.name === "Scribwell");
        return w && geometry(w.id).mapped ? w : null;
      },
      { timeout: 20000 },
    );
    assert.ok(main);
    assert.equal(await within(running.exited, 1000, "running"), "running");
  } finally {
    for (const s of starts) if (s.proc.exitCode === null) s.proc.kill("SIGTERM");
    await Promise.all(starts.map((s) => within(s.exited, 3000)));
  }
});
