// The first-run privacy consent in the real program: it shows on the first
// start, agreeing leads on to the main layout and is remembered, and refusing
// ends the whole program with status 0.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newHome, painted, screenshot, startProgram, waitFor, within } from "./lib.mjs";

// Nothing listens there, so the start-up status fails at once instead of reaching out.
const env = { SW_CONTENT_BASE_URL: "http://127.0.0.1:9/api" };

const present = (app, selector) => app.run(`return !!document.querySelector(${JSON.stringify(selector)});`);
const click = (app, selector) =>
  app.run(
    `const el = document.querySelector(${JSON.stringify(selector)}); if (!el) throw "no ${selector}"; el.click();`,
  );

test("agreeing on the first start leads to the main layout, and later starts skip the consent", async () => {
  const home = newHome();
  let app = await startProgram({ home, env, name: "consent-agree" });
  try {
    await app.waitForShell("main");
    await waitFor("the consent", () => present(app, ".consent-layer"), { timeout: 15000 });
    assert.equal(await present(app, ".app-shell"), false);
    await painted(app);
    await screenshot("frame-window-consent");
    assert.equal(await app.run(`return document.querySelector(".consent-accept").disabled;`), true);
    await click(app, ".consent-agree input");
    await click(app, ".consent-accept");
    // The first start of a version shows what's new once, then the main layout.
    await waitFor("what's new", () => present(app, ".whats-new-card"), { timeout: 20000 });
    await click(app, ".whats-new-card button");
    await waitFor("the main layout", () => present(app, ".app-shell"), { timeout: 20000 });
    assert.equal(await app.run(`return localStorage.getItem("sw-privacy-consent");`), "true");
    await painted(app);
    await screenshot("frame-window-main");
    // The floating window never shows it.
    await app.use("floating");
    assert.equal(await present(app, ".consent-layer"), false);
  } finally {
    await app.close();
  }

  app = await startProgram({ home, env, name: "consent-again" });
  try {
    await app.waitForShell("main");
    await waitFor("the main layout", () => present(app, ".app-shell"), { timeout: 20000 });
    assert.equal(await present(app, ".consent-layer"), false);
  } finally {
    await app.close();
  }
});

test("refusing ends the program with status 0, and the next start asks again", async () => {
  const home = newHome();
  let app = await startProgram({ home, env, name: "consent-refuse" });
  try {
    await app.waitForShell("main");
    await waitFor("the consent", () => present(app, ".consent-layer"), { timeout: 15000 });
    // The exit may cut the script's answer short.
    await click(app, ".consent-refuse").catch(() => {});
    const end = await within(app.exited, 10000);
    assert.deepEqual(end, { code: 0, signal: null });
  } finally {
    await app.close();
  }

  app = await startProgram({ home, env, name: "consent-after-refuse" });
  try {
    await app.waitForShell("main");
    await waitFor("the consent", () => present(app, ".consent-layer"), { timeout: 15000 });
  } finally {
    await app.close();
  }
});

test("refusing closes the program also when the exit itself fails", async () => {
  // scribwell-test refuses every process.exit with this text, as an exit that cannot be carried out.
  const app = await startProgram({
    env: { ...env, SW_TEST_REFUSE_EXIT: "the exit was refused" },
    name: "consent-exit-fails",
  });
  try {
    await app.waitForShell("main");
    await waitFor("the consent", () => present(app, ".consent-layer"), { timeout: 15000 });
    // The page hears of the failure later, after its call has returned.
    assert.equal(await app.rejection(`return await window.__SW__.process.exit(0);`), "the exit was refused");
    assert.equal(app.exitInfo, null);
    await click(app, ".consent-refuse").catch(() => {});
    const end = await within(app.exited, 10000);
    assert.deepEqual(end, { code: 0, signal: null }, "the window closed itself and the program ended");
  } finally {
    await app.close();
  }
});
