// Two devices (two browser contexts) syncing through the loopback sync fake.
// The built page's policy admits only its own origin and the AI providers, as the
// shell serves it before a sync server is admitted. Each context's route plays
// the shell's page protocol: once the test "admits" the fake, every HTML page
// loaded afterwards carries the fake's origin and its ws twin in connect-src.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { answerConfirm, clockPast, serve, launch, newPage, screenshot, waitFor } from "./harness.mjs";
import { startSyncFake } from "./sync-fake.mjs";

const KEY = "team-key-0001";
const OTHER_KEY = "other-key-0002";
// The three-device tests each use an account of their own.
const CLOCK_KEY = "clock-key-0003";
const NET_KEY = "net-key-0004";
const LOGIN_KEY = "login-key-0005";
const TAGS_KEY = "tags-key-0006";
const HUGE_KEY = "huge-key-0007";
const ALL_KEYS = [KEY, OTHER_KEY, CLOCK_KEY, NET_KEY, LOGIN_KEY, TAGS_KEY, HUGE_KEY];

let app;
let fake;
let browser;
before(async () => {
  app = await serve();
  fake = await startSyncFake({ keys: ALL_KEYS, lifetimeMs: 600000 });
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await fake?.close();
  await app?.close();
});

const storedEntries = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("sw-entries") ?? "[]"));
const nav = (page, name) => page.locator(".nav-item", { hasText: name }).click();

// A device: its own browser context, so its own local storage, optionally
// started on stored records and with the fake admitted from the first page on.
async function device({ admitted = false, seed = null, skew = 0 } = {}) {
  const { context, page } = await newPage(browser, { width: 1440, height: 900 });
  // The device's clock runs `skew` ms off; a test may set window.__skew to move it.
  await context.addInitScript((offset) => {
    const real = Date.now.bind(Date);
    window.__skew = offset;
    Date.now = () => real() + window.__skew;
  }, skew);
  // Chromium asks before a page reaches a loopback server of another port; WebKitGTK does not.
  await context.grantPermissions(["local-network-access"]);
  const state = { admitted };
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`),
    );
  });
  await context.route(`${app.url}/**`, async (route) => {
    if (route.request().resourceType() !== "document") return route.continue();
    const response = await route.fetch();
    let body = await response.text();
    if (state.admitted) body = body.replace(/connect-src [^;"]*/, (m) => `${m} ${fake.url} ${fake.wsUrl}`);
    return route.fulfill({ response, body });
  });
  await page.goto(`${app.url}/index.html`);
  if (seed) {
    await page.evaluate((items) => {
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, JSON.stringify(v));
    }, seed);
    await page.reload();
  }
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

async function login(page, key = KEY) {
  const card = await openCard(page);
  await card.getByLabel("服务器地址").fill(` ${fake.url} `);
  await card.getByLabel("同步密钥").fill(key);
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
    await item.getByRole("button", { name: "删除" }).click();
    await answerConfirm(b.page, true);
    await a.page.waitForFunction(
      (id) => !JSON.parse(localStorage.getItem("sw-entries") ?? "[]").some((e) => e.id === id),
      id,
      {
        timeout: 10000,
      },
    );
    const deletion = fake.log.find(
      (r) => r.path === "/api/sync/push" && r.body.entries.some((e) => e.id === id && e.deleted),
    );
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

// ---- deletions against edits, across two devices of one account ------------

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "[]"), key);
const idsOf = async (page, key) => (await stored(page, key)).map((r) => r.id);

// Waits until the stored list of `key` on the page satisfies `test`. Polled from
// here: the page's policy refuses functions built from text.
async function storedUntil(page, key, test, arg) {
  let list;
  await waitFor(`${key} as expected`, async () => test((list = await stored(page, key)), arg)).catch(() =>
    assert.fail(`${key} never became as expected: ${JSON.stringify(list)}`),
  );
}

function seedOf(stamp) {
  const entry = (id, content) => ({
    id,
    content,
    tags: [],
    category: "progress",
    progress: 100,
    priority: "normal",
    date: today(),
    createdAt: stamp,
    updatedAt: stamp,
    order: 0,
  });
  const tag = (id, name) => ({ id, name, color: "#ef4444", categoryId: "cat-1", createdAt: stamp, updatedAt: stamp });
  const category = (id, name, order) => ({ id, name, order, createdAt: stamp, updatedAt: stamp });
  const defaults = ["紧急重要", "日常行政", "专项工作", "长期规划"].map((name, i) => ({
    id: `cat-${i + 1}`,
    name,
    order: i + 1,
    createdAt: i + 1,
  }));
  return {
    "sw-entries": [entry("z1", "两端都有的条目一"), entry("z2", "两端都有的条目二")],
    "sw-tags": [tag("t1", "共享标签一"), tag("t2", "共享标签二")],
    "sw-categories": [...defaults, category("c1", "共享分类一", 10), category("c2", "共享分类二", 11)],
  };
}

async function connected(page, key = KEY) {
  const card = await login(page, key);
  await card.getByText("✅ 已连接 · 同步完成").waitFor();
  await card.getByText("🟢 实时连接").waitFor();
}

const timelineItem = (page, text) => page.locator(".tl-item", { hasText: text });

async function openTagPanel(page) {
  await page.getByRole("button", { name: "TAG" }).click();
  const panel = page.getByRole("dialog", { name: "标签管理" });
  await panel.waitFor();
  return panel;
}

async function deleteEntryOnTimeline(page, text) {
  await nav(page, "时间线");
  const item = timelineItem(page, text);
  await item.waitFor();
  await item.getByRole("button", { name: "删除" }).click();
  await answerConfirm(page, true);
  await item.waitFor({ state: "detached" });
}

async function deleteTagInPanel(page, name) {
  const panel = await openTagPanel(page);
  const row = panel.getByTestId("tag-row").filter({ hasText: name });
  await row.hover();
  await row.getByRole("button", { name: "删除" }).click();
  await answerConfirm(page, true);
  await row.waitFor({ state: "detached" });
  await panel.getByRole("button", { name: "关闭" }).click();
}

async function deleteCategoryInSidebar(page, name) {
  const node = page.locator(".tree-parent", { hasText: name });
  await node.hover();
  await node.getByRole("button", { name: "删除" }).click();
  await answerConfirm(page, true);
  await node.waitFor({ state: "detached" });
}

const pendingDeletions = (page) => stored(page, "sw-sync-deletions");

test("two devices: an edit made after a deletion elsewhere survives; a deletion made logged out holds at login; accounts stay apart", async () => {
  const stamp = Date.now() - 60000;
  const a = await device({ admitted: true, seed: seedOf(stamp) });
  const b = await device({ admitted: true });
  const other = await device({
    admitted: true,
    seed: {
      "sw-entries": [
        {
          id: "o1",
          content: "另一账户的条目",
          tags: [],
          category: "plan",
          progress: 0,
          priority: "normal",
          date: today(),
          createdAt: stamp,
          updatedAt: stamp,
          order: 0,
        },
      ],
    },
  });
  try {
    for (const [d, key] of [
      [a, KEY],
      [b, KEY],
      [other, OTHER_KEY],
    ])
      await connected(d.page, key);
    // A's records reached B through the account; the other account's did not.
    for (const [key, ids] of [
      ["sw-entries", ["z1", "z2"]],
      ["sw-tags", ["t1", "t2"]],
      ["sw-categories", ["c1", "c2"]],
    ]) {
      await storedUntil(b.page, key, (list, ids) => ids.every((id) => list.some((r) => r.id === id)), ids);
    }
    const account = () => fake.recordsOf(KEY);

    // Scenario 1, three times: A deletes, then B saves an edit of the same record,
    // B hears of the deletion before its own push goes out.
    await nav(b.page, "时间线");
    await timelineItem(b.page, "两端都有的条目一").getByRole("button", { name: "编辑" }).click();
    const editor = b.page.locator(".tl-item", { has: b.page.getByRole("textbox", { name: "小标题" }) });
    await editor.getByRole("textbox", { name: "内容" }).fill("条目一（B 在删除后修改）");
    await deleteEntryOnTimeline(a.page, "两端都有的条目一");
    await clockPast(a.page, b.page);
    await editor.getByRole("button", { name: "保存" }).click();
    await storedUntil(a.page, "sw-entries", (list) =>
      list.some((e) => e.id === "z1" && e.content === "条目一（B 在删除后修改）"),
    );
    await timelineItem(a.page, "条目一（B 在删除后修改）").waitFor();
    assert.equal((await stored(b.page, "sw-entries")).find((e) => e.id === "z1")?.content, "条目一（B 在删除后修改）");
    assert.equal(account().entries.get("z1").content, "条目一（B 在删除后修改）");
    assert.ok(
      fake.log.some((r) => r.path === "/api/sync/push" && r.body.entries.some((e) => e.id === "z1" && e.deleted)),
      "A did push its deletion",
    );

    const bPanel = await openTagPanel(b.page);
    const bRow = bPanel.getByTestId("tag-row").filter({ hasText: "共享标签一" });
    await bRow.hover();
    await bRow.getByRole("button", { name: "编辑" }).click();
    const rename = bPanel.getByLabel("标签名称");
    await rename.fill("标签一（B 改名）");
    await deleteTagInPanel(a.page, "共享标签一");
    await clockPast(a.page, b.page);
    await rename.press("Enter");
    await storedUntil(a.page, "sw-tags", (list) => list.some((t) => t.id === "t1" && t.name === "标签一（B 改名）"));
    assert.equal((await stored(b.page, "sw-tags")).find((t) => t.id === "t1")?.name, "标签一（B 改名）");
    assert.equal(account().tags.get("t1").name, "标签一（B 改名）");
    await bPanel.getByRole("button", { name: "关闭" }).click();

    // A category deletion waits for A's next push; B's newer rename reaches A first and wins there.
    const bNode = b.page.locator(".tree-parent", { hasText: "共享分类一" });
    await bNode.hover();
    await bNode.getByRole("button", { name: "编辑" }).click();
    await b.page.locator(".tree-edit input").fill("分类一（B 改名）");
    await deleteCategoryInSidebar(a.page, "共享分类一");
    await clockPast(a.page, b.page);
    await b.page.locator(".tree-edit input").press("Enter");
    await storedUntil(a.page, "sw-categories", (list) =>
      list.some((c) => c.id === "c1" && c.name === "分类一（B 改名）"),
    );
    await a.page.locator(".tree-parent", { hasText: "分类一（B 改名）" }).waitFor();
    assert.equal(account().tagCategories.get("c1").name, "分类一（B 改名）");
    assert.deepEqual(await pendingDeletions(a.page), [], "the deletion that lost is not pushed later");

    // Scenario 2: A starts again (logged out), deletes an entry, a tag and a category, then logs in.
    await a.page.reload();
    await a.page.waitForSelector("text=TAG");
    await deleteEntryOnTimeline(a.page, "两端都有的条目二");
    await deleteTagInPanel(a.page, "共享标签二");
    await deleteCategoryInSidebar(a.page, "共享分类二");
    assert.deepEqual(
      (await pendingDeletions(a.page)).map((t) => [t.type, t.id]),
      [
        ["entry", "z2"],
        ["tag", "t2"],
        ["tagCategory", "c2"],
      ],
    );
    await connected(a.page);
    assert.deepEqual(await pendingDeletions(a.page), []);
    for (const [key, id] of [
      ["sw-entries", "z2"],
      ["sw-tags", "t2"],
      ["sw-categories", "c2"],
    ]) {
      assert.equal((await idsOf(a.page, key)).includes(id), false, `${id} stays deleted on A`);
      await storedUntil(b.page, key, (list, id) => !list.some((r) => r.id === id), id);
    }
    await nav(a.page, "时间线");
    await timelineItem(a.page, "条目一（B 在删除后修改）").waitFor();
    assert.equal(await timelineItem(a.page, "两端都有的条目二").count(), 0);
    assert.deepEqual(
      [account().entries.get("z2"), account().tags.get("t2"), account().tagCategories.get("c2")].map((r) => r.deleted),
      [true, true, true],
    );
    const loginPush = fake.log.filter((r) => r.path === "/api/sync/push").at(-1).body;
    assert.equal(
      loginPush.entries.some((e) => e.id === "z2" && !e.deleted),
      false,
      "the login's push sends no revived record",
    );

    // The other account kept to itself both ways.
    assert.deepEqual([...fake.recordsOf(OTHER_KEY).entries.keys()], ["o1"]);
    assert.equal(account().entries.has("o1"), false);
    for (const d of [a, b]) assert.equal((await idsOf(d.page, "sw-entries")).includes("o1"), false);
    const otherIds = [
      ...(await idsOf(other.page, "sw-entries")),
      ...(await idsOf(other.page, "sw-tags")),
      ...(await idsOf(other.page, "sw-categories")),
    ];
    for (const id of ["z1", "z2", "t1", "t2", "c1", "c2"])
      assert.equal(otherIds.includes(id), false, `${id} stayed in its account`);
  } finally {
    await a.context.close();
    await b.context.close();
    await other.context.close();
  }
});

// ---- three devices: clocks, networks, keys, logins ---------------------------

const MIN10 = 10 * 60 * 1000;
const live = (map) => [...map.values()].filter((r) => !r.deleted);
const stampedOnly = (list) => list.filter((r) => typeof r.updatedAt === "number" && r.updatedAt > 0);
const byId = (list) => Object.fromEntries(list.map((r) => [r.id, r]));
const LIST_KEYS = [
  ["sw-entries", "entries"],
  ["sw-tags", "tags"],
  ["sw-categories", "tagCategories"],
];

// Waits until every device holds exactly the records the key's store holds
// (records never stamped, like the samples, are never sent and not compared).
async function converged(devices, key) {
  let diff = "";
  const agreed = async () => {
    diff = "";
    const server = fake.recordsOf(key);
    for (const [i, d] of devices.entries()) {
      for (const [storageKey, kind] of LIST_KEYS) {
        const here = JSON.stringify(byId(stampedOnly(await stored(d.page, storageKey))));
        const there = JSON.stringify(byId(live(server[kind])));
        const sorted = (t) => JSON.stringify(Object.entries(JSON.parse(t)).sort(([a], [b]) => (a < b ? -1 : 1)));
        if (sorted(here) !== sorted(there)) diff += `device ${i} ${kind}: ${here} vs server ${there}\n`;
      }
    }
    return diff === "";
  };
  await waitFor("the devices to agree with the server", agreed, 20_000).catch(() =>
    assert.fail(`the devices never agreed with the server:\n${diff}`),
  );
}

async function editEntry(page, from, to) {
  await nav(page, "时间线");
  await timelineItem(page, from)
    .getByRole("button", { name: "编辑" })
    .click({ timeout: 8000 })
    .catch(async (e) => {
      await screenshot(page, "sync-edit-missing.png");
      throw e;
    });
  const editor = page.locator(".tl-item", { has: page.getByRole("textbox", { name: "小标题" }) });
  await editor.getByRole("textbox", { name: "内容" }).fill(to);
  await editor.getByRole("button", { name: "保存" }).click();
  await timelineItem(page, to).waitFor();
}

// Logged in and caught up; gives the device id the server knows it by.
async function joined(d, key) {
  await connected(d.page, key);
  d.id = fake.log.filter((r) => r.path === "/api/sync/auth").at(-1).body.device_id;
  return d;
}

async function cardSays(page, text, timeout = 15000) {
  await nav(page, "设置");
  await page.getByTestId("sync-settings").getByText(text).waitFor({ timeout });
}

const hasEntry = (text) => (list, t) => list.some((e) => e.content === (t ?? text));

function seedWithTagged(stamp) {
  const seed = seedOf(stamp);
  seed["sw-entries"][0].tags = ["t1"];
  return seed;
}

test("three devices with clocks ten minutes apart: a later change wins, a slow deletion holds, a clock set back still pushes", async () => {
  const stamp = Date.now() - MIN10 * 3;
  const a = await device({ admitted: true, seed: seedOf(stamp), skew: -MIN10 });
  const b = await device({ admitted: true });
  const c = await device({ admitted: true, skew: MIN10 });
  try {
    for (const d of [a, b, c]) await joined(d, CLOCK_KEY);
    await converged([a, b, c], CLOCK_KEY);

    // C runs fast and edits; A, slow, edits on top of that: A's is the later change.
    await editEntry(c.page, "两端都有的条目一", "C 快钟的修改");
    await storedUntil(a.page, "sw-entries", hasEntry("C 快钟的修改"));
    await editEntry(a.page, "C 快钟的修改", "A 慢钟在其上的修改");
    await storedUntil(c.page, "sw-entries", hasEntry("A 慢钟在其上的修改"));
    await converged([a, b, c], CLOCK_KEY);

    // C edits, A deletes what it received: the deletion holds everywhere.
    await editEntry(c.page, "两端都有的条目二", "C 改过的条目二");
    await storedUntil(a.page, "sw-entries", hasEntry("C 改过的条目二"));
    await deleteEntryOnTimeline(a.page, "C 改过的条目二");
    await storedUntil(c.page, "sw-entries", (list) => !list.some((e) => e.id === "z2"));
    await converged([a, b, c], CLOCK_KEY);
    assert.equal(fake.recordsOf(CLOCK_KEY).entries.get("z2").deleted, true);

    // B's clock is set back ten minutes: what B changes next is still pushed.
    await b.page.evaluate((ms) => (window.__skew = -ms), MIN10);
    await addEntry(b.page, "B 时钟回拨后新增");
    await cardSays(b.page, "已全部同步");
    await storedUntil(c.page, "sw-entries", hasEntry("B 时钟回拨后新增"));
    await converged([a, b, c], CLOCK_KEY);
    for (const d of [a, c]) await cardSays(d.page, "已全部同步");
  } finally {
    for (const d of [a, b, c]) await d.context.close();
  }
});

test("three devices: one offline and back with edits on both sides; a login with another key keeps the old records here", async () => {
  const a = await device({ admitted: true, seed: seedOf(Date.now() - 60000) });
  const b = await device({ admitted: true });
  const c = await device({ admitted: true });
  try {
    for (const d of [a, b, c]) await joined(d, NET_KEY);
    await converged([a, b, c], NET_KEY);

    fake.setReachable(a.id, false);
    await cardSays(a.page, "⚫ 轮询模式");
    await addEntry(a.page, "A 离线时新增");
    await addEntry(b.page, "B 在 A 离线时新增");
    await storedUntil(c.page, "sw-entries", hasEntry("B 在 A 离线时新增"));
    fake.setReachable(a.id, true);
    // The socket comes back, pushes what waited, then pulls what it missed.
    await cardSays(a.page, "🟢 实时连接");
    await storedUntil(a.page, "sw-entries", hasEntry("B 在 A 离线时新增"));
    await storedUntil(c.page, "sw-entries", hasEntry("A 离线时新增"));
    await converged([a, b, c], NET_KEY);
    await cardSays(a.page, "已全部同步");

    // C starts again and logs in with another key.
    const mine = (await stored(c.page, "sw-entries")).length;
    await c.page.reload();
    await c.page.waitForSelector("text=TAG");
    await connected(c.page, OTHER_KEY);
    await c.page.getByTestId("sync-held").getByText(`${mine} 条属于之前的同步密钥，不会上传`).waitFor();
    await addEntry(c.page, "C 换密钥后新增");
    await cardSays(c.page, "已全部同步");
    const other = fake.recordsOf(OTHER_KEY).entries;
    assert.ok(live(other).some((e) => e.content === "C 换密钥后新增"));
    for (const e of await stored(a.page, "sw-entries"))
      assert.equal(other.has(e.id), false, `${e.content} stayed in its account`);
    assert.equal(
      live(fake.recordsOf(NET_KEY).entries).some((e) => e.content === "C 换密钥后新增"),
      false,
    );
    // The old key's records are still here.
    await storedUntil(c.page, "sw-entries", hasEntry("A 离线时新增"));
    await converged([a, b], NET_KEY);
  } finally {
    for (const d of [a, b, c]) await d.context.close();
  }
});

test("a lost token, a server restart and a burst of notices: the login is renewed, the card says when it cannot be", async () => {
  const a = await device({ admitted: true, seed: seedOf(Date.now() - 60000) });
  const b = await device({ admitted: true });
  const c = await device({ admitted: true });
  try {
    for (const d of [a, b, c]) await joined(d, LOGIN_KEY);

    // Tokens expire: the next push logs in again with the key and goes through.
    fake.expireTokens();
    await addEntry(a.page, "令牌过期后新增");
    await storedUntil(b.page, "sw-entries", hasEntry("令牌过期后新增"));
    await cardSays(a.page, "已全部同步");

    // A restart: sockets drop and every token is gone; all come back live.
    fake.restart();
    for (const d of [a, b, c]) await cardSays(d.page, "🟢 实时连接", 20000);
    await addEntry(b.page, "重启后 B 新增");
    await storedUntil(a.page, "sw-entries", hasEntry("重启后 B 新增"));
    await converged([a, b, c], LOGIN_KEY);

    // 200 notices at once: one pull runs and one waits.
    const pullsOfA = () => fake.log.filter((r) => r.path === "/api/sync/pull" && r.device === a.id).length;
    const before = pullsOfA();
    fake.burst(a.id, 200);
    // A later change arrives behind the burst on the same socket.
    await addEntry(c.page, "通知风暴之后新增");
    await storedUntil(a.page, "sw-entries", hasEntry("通知风暴之后新增"));
    assert.ok(pullsOfA() - before <= 3, `${pullsOfA() - before} pulls for 201 notices`);

    // The key no longer logs in: 立即同步 says the login is lost and shows the form.
    fake.setKeys(ALL_KEYS.filter((k) => k !== LOGIN_KEY));
    fake.expireTokens();
    await nav(a.page, "设置");
    const card = a.page.getByTestId("sync-settings");
    await card.getByRole("button", { name: "🔄 立即同步" }).click();
    await card.getByText("❌ 登录已失效，请重新连接").waitFor();
    await card.getByRole("button", { name: "连接手机端同步" }).waitFor();
    fake.setKeys(ALL_KEYS);
    await card.getByRole("button", { name: "连接手机端同步" }).click();
    await card.getByText("✅ 已连接 · 同步完成").waitFor();
    await converged([a, b, c], LOGIN_KEY);
  } finally {
    fake.setKeys(ALL_KEYS);
    for (const d of [a, b, c]) await d.context.close();
  }
});

test("three devices: id-less tags and categories, a deleted tag renamed elsewhere, a category deleted elsewhere", async () => {
  const stamp = Date.now() - 60000;
  const seed = seedWithTagged(stamp);
  seed["sw-tags"].push(
    { name: "无编号一", color: "#10b981", categoryId: "c2", createdAt: stamp, updatedAt: stamp },
    { name: "无编号二", color: "#10b981", categoryId: "c2", createdAt: stamp, updatedAt: stamp },
  );
  seed["sw-categories"].push({ name: "无编号分类", order: 20, createdAt: stamp, updatedAt: stamp });
  const a = await device({ admitted: true, seed });
  const b = await device({ admitted: true });
  const c = await device({ admitted: true });
  try {
    for (const d of [a, b, c]) await joined(d, TAGS_KEY);
    await converged([a, b, c], TAGS_KEY);
    const tags = live(fake.recordsOf(TAGS_KEY).tags);
    const idless = tags.filter((t) => t.name.startsWith("无编号"));
    assert.equal(idless.length, 2);
    assert.notEqual(idless[0].id, idless[1].id);
    assert.ok(live(fake.recordsOf(TAGS_KEY).tagCategories).some((cat) => cat.name === "无编号分类" && cat.id !== ""));
    await deleteTagInPanel(a.page, "无编号一");
    await storedUntil(c.page, "sw-tags", (list) => !list.some((t) => t.name === "无编号一"));
    await converged([a, b, c], TAGS_KEY);
    assert.ok((await stored(c.page, "sw-tags")).some((t) => t.name === "无编号二"));
    await nav(a.page, "设置");
    assert.equal(await a.page.getByTestId("sync-refused").count(), 0, "the server refused nothing");

    // A deletes t1, which z1 carries; B renames it before hearing: it comes back on z1 everywhere.
    const bPanel = await openTagPanel(b.page);
    const bRow = bPanel.getByTestId("tag-row").filter({ hasText: "共享标签一" });
    await bRow.hover();
    await bRow.getByRole("button", { name: "编辑" }).click();
    await bPanel.getByLabel("标签名称").fill("标签一（B 改名）");
    await deleteTagInPanel(a.page, "共享标签一");
    await clockPast(a.page, b.page);
    await bPanel.getByLabel("标签名称").press("Enter");
    await bPanel.getByRole("button", { name: "关闭" }).click();
    for (const d of [a, b, c]) {
      await storedUntil(d.page, "sw-tags", (list) => list.some((t) => t.id === "t1" && t.name === "标签一（B 改名）"));
      await storedUntil(d.page, "sw-entries", (list) => list.find((e) => e.id === "z1")?.tags.includes("t1"));
    }
    await converged([a, b, c], TAGS_KEY);
    assert.deepEqual(fake.recordsOf(TAGS_KEY).entries.get("z1").tags, ["t1"]);

    // A deletes category c1; B adds a tag to it before hearing: A still lists that tag.
    await openTagPanel(b.page);
    const panel = b.page.getByRole("dialog", { name: "标签管理" });
    await panel.getByLabel("标签分类").selectOption({ label: "共享分类一" });
    await deleteCategoryInSidebar(a.page, "共享分类一");
    await clockPast(a.page, b.page);
    await panel.locator("#tm-new-name").fill("B 加在已删分类里");
    await panel.getByRole("button", { name: "添加" }).click();
    await panel.getByRole("button", { name: "关闭" }).click();
    await storedUntil(a.page, "sw-tags", (list) => list.some((t) => t.name === "B 加在已删分类里"));
    for (const d of [a, c]) {
      await nav(d.page, "设置");
      await d.page.locator(".tree-child", { hasText: "B 加在已删分类里" }).waitFor();
    }
    await converged([a, b, c], TAGS_KEY);
  } finally {
    for (const d of [a, b, c]) await d.context.close();
  }
});

// ---- an answer longer than records can be -----------------------------------

const waitUntil = (what, test) => waitFor(what, test, 30_000);

test("a pull answer over the bound is refused at once with the card's message, and nothing of it is taken", async () => {
  const MiB = 1024 * 1024;
  const BOUND = 160 * MiB;
  const TOO_LARGE = "❌ 同步服务器发来的数据超过 160 MB，未被采用";
  const a = await device({ admitted: true });
  const entry = { ...seedOf(Date.now())["sw-entries"][0], id: "huge-1", content: "超大回答里的条目" };
  try {
    const before = await stored(a.page, "sw-entries");
    // Its length declared: refused on the headers, with one part written.
    const declared = fake.oversizePulls({ total: 200 * MiB, declared: true, entry });
    const card = await login(a.page, HUGE_KEY);
    await card.getByText(TOO_LARGE).waitFor();
    await waitUntil("the client to let go of the declared answer", () => declared.length > 0);
    for (const bytes of declared) assert.ok(bytes < MiB, `${bytes} bytes written`);

    // Streamed without a length: refused once the bound has come.
    const streamed = fake.oversizePulls({ total: 400 * MiB, declared: false, entry });
    await card.getByRole("button", { name: "🔄 立即同步" }).click();
    await waitUntil("the client to let go of the streamed answer", () => streamed.length > 0);
    // The sync by hand has ended, and says why (the login's message said so before it).
    await card.locator("button:enabled", { hasText: "立即同步" }).waitFor();
    await card.getByText(TOO_LARGE).waitFor();
    // Each pull in this phase (the socket's catch-up may add one) stops by the bound.
    const mib = streamed.map((bytes) => (bytes / MiB).toFixed(1)).join(", ");
    assert.ok(Math.max(...streamed) > BOUND, `read up to the bound: ${mib} MiB written`);
    assert.ok(Math.max(...streamed) < BOUND + 64 * MiB, `not read past it: ${mib} MiB written`);

    assert.deepEqual(await stored(a.page, "sw-entries"), before, "nothing of either answer is taken");
    fake.oversizePulls(null);
    await card.getByRole("button", { name: "🔄 立即同步" }).click();
    await card.getByText("✅ 同步完成").waitFor();
  } finally {
    fake.oversizePulls(null);
    await a.context.close();
  }
});
