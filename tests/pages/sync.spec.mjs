// Two devices (two browser contexts) syncing through the loopback sync fake.
// The built page's policy admits only its own origin and the AI providers, as the
// shell serves it before a sync server is admitted. Each context's route plays
// the shell's page protocol: once the test "admits" the fake, every HTML page
// loaded afterwards carries the fake's origin and its ws twin in connect-src.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { serve, launch, newPage, screenshot } from "./harness.mjs";
import { startSyncFake } from "./sync-fake.mjs";

const KEY = "team-key-0001";

let app;
let fake;
let browser;
before(async () => {
  app = await serve();
  fake = await startSyncFake({ keys: [KEY] });
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await fake?.close();
  await app?.close();
});

const storedEntries = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("sw-entries") ?? "[]"));
const nav = (page, name) => page.locator(".nav-item", { hasText: name }).click();

async function device() {
  const { context, page } = await newPage(browser, { width: 1440, height: 900 });
  // Chromium asks before a page reaches a loopback server of another port; WebKitGTK does not.
  await context.grantPermissions(["local-network-access"]);
  const state = { admitted: false };
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  await context.route(`${app.url}/**`, async (route) => {
    if (route.request().resourceType() !== "document") return route.continue();
    const response = await route.fetch();
    let body = await response.text();
    if (state.admitted) body = body.replace(/connect-src [^;"]*/, (m) => `${m} ${fake.url} ${fake.wsUrl}`);
    return route.fulfill({ response, body });
  });
  await page.goto(`${app.url}/index.html`);
  await page.waitForSelector("text=TAG");
  return { context, page, state };
}

async function openCard(page) {
  await nav(page, "设置");
  const card = page.getByTestId("sync-settings");
  await card.waitFor({ timeout: 5000 }).catch(async (e) => {
    console.error(String(e));
    await screenshot(page, "sync-no-card.png");
    throw new Error("the sync card is not in the settings view: SyncCard belongs in the SyncSettings slot");
  });
  return card;
}

async function login(page) {
  const card = await openCard(page);
  await card.getByLabel("服务器地址").fill(` ${fake.url} `);
  await card.getByLabel("同步密钥").fill(KEY);
  await card.getByRole("button", { name: "连接手机端同步" }).click();
  return card;
}

async function addEntry(page, text) {
  await page.keyboard.press("Control+Shift+N");
  const dialog = page.getByRole("dialog", { name: "快捷录入" });
  await dialog.waitFor();
  await dialog.locator("textarea").fill(text);
  await dialog.locator("textarea").press("Control+Enter");
  await dialog.waitFor({ state: "detached" });
}

test("two devices: the page policy gates the server; entries and deletions travel both ways", async () => {
  const a = await device();
  const b = await device();
  try {
    // Not admitted yet: the page itself refuses the request.
    let card = await login(a.page);
    await card.getByText(/^❌ /).waitFor();
    assert.equal(fake.log.length, 0, "nothing reached the server");
    assert.deepEqual(await a.page.evaluate(() => window.__violations), [`connect-src ${fake.url}/api/sync/auth`]);

    // Admitted: from the next page load on the login works.
    for (const d of [a, b]) {
      d.state.admitted = true;
      await d.page.reload();
      await d.page.waitForSelector("text=TAG");
      card = await login(d.page);
      await card.getByText("✅ 已连接 · 同步完成").waitFor();
      await card.getByText("🟢 实时连接").waitFor();
    }
    await screenshot(b.page, "sync-card-connected.png");
    const auth = fake.log.filter((r) => r.path === "/api/sync/auth");
    assert.equal(auth.length, 2);
    assert.notEqual(auth[0].body.device_id, auth[1].body.device_id);
    assert.equal(auth[0].body.card, KEY, "the key is sent trimmed");

    // An entry added on A reaches B through the change notice, and B saves it.
    await addEntry(a.page, "同步测试条目 A1");
    await b.page.waitForFunction(
      () => JSON.parse(localStorage.getItem("sw-entries") ?? "[]").some((e) => e.content === "同步测试条目 A1"),
      null,
      { timeout: 10000 },
    );
    const id = (await storedEntries(a.page)).find((e) => e.content === "同步测试条目 A1").id;
    assert.equal((await storedEntries(b.page)).find((e) => e.content === "同步测试条目 A1").id, id);
    const push = fake.log.find((r) => r.path === "/api/sync/push" && r.body.entries.some((e) => e.id === id));
    assert.match(push.auth, /^Bearer [0-9a-f]+$/);

    // B deletes it on its timeline; A loses it.
    await nav(b.page, "时间线");
    const item = b.page.locator(".tl-item", { hasText: "同步测试条目 A1" });
    await item.waitFor();
    b.page.once("dialog", (d) => d.accept());
    await item.getByRole("button", { name: "删除" }).click();
    await a.page.waitForFunction((id) => !JSON.parse(localStorage.getItem("sw-entries") ?? "[]").some((e) => e.id === id), id, {
      timeout: 10000,
    });
    const deletion = fake.log.find((r) => r.path === "/api/sync/push" && r.body.entries.some((e) => e.id === id && e.deleted));
    assert.ok(deletion, "B pushed a deletion record");
    await nav(a.page, "时间线");
    assert.equal(await a.page.locator(".tl-item", { hasText: "同步测试条目 A1" }).count(), 0);

    // A dropped socket shows polling until the client reconnects 5 s later.
    await nav(a.page, "设置");
    card = a.page.getByTestId("sync-settings");
    fake.dropSockets();
    await card.getByText("⚫ 轮询模式").waitFor();
    await card.getByText("🟢 实时连接").waitFor({ timeout: 9000 });
  } finally {
    await a.context.close();
    await b.context.close();
  }
});
