// What sync costs on the wire, in Chromium against the loopback sync fake, for
// a heavy user's history (bench/history/data.mjs) of 1,000 and 4,000 entries.
// Two devices, A with the history and B empty, log in once (A sends its history,
// B receives it: shown, no goal), then both start again and log in (the server
// hands A back, once, what A pushed after its last pull: shown, no goal), then
// both start and log in again, and then A edits one entry. Printed per device,
// bytes of request and answer bodies:
//   - a start after login: each device sends and receives at most 4 KB, the
//     same at every size (nothing of the history moves again);
//   - one edit (an entry saved): each device sends and receives at most two
//     records and 2 KB
//     (about one record each way).
//   SW_DIST=<built front end> node bench/sync/run.mjs
// Builds the front end into SW_DIST first when nothing is built there. Exits
// non-zero when a goal is missed.
import { resolve } from "node:path";
import { launch, newPage, serve } from "../../tests/pages/harness.mjs";
import { startSyncFake } from "../../tests/pages/sync-fake.mjs";
import { profileItems } from "../history/data.mjs";
import { ensureWeb } from "../../tools/web-build.mjs";

const dist = resolve(process.env.SW_DIST ?? "build/dist");
ensureWeb(dist);

const KEY = "bench-key-0001";
const SIZES = [1000, 4000];
const START_GOAL = 4 * 1024;
const EDIT_SLACK = 2 * 1024;

const app = await serve(dist);
const fake = await startSyncFake({ keys: [KEY], lifetimeMs: 1_800_000 });
const browser = await launch();
let missed = false;

// A device of its own storage whose pages admit the fake, as the shell's would.
async function device(items) {
  const { context, page } = await newPage(browser, { width: 1280, height: 800 });
  await context.grantPermissions(["local-network-access"]);
  await context.route(`${app.url}/**`, async (route) => {
    if (route.request().resourceType() !== "document") return route.continue();
    const response = await route.fetch();
    const body = (await response.text()).replace(/connect-src [^;"]*/, (m) => `${m} ${fake.url} ${fake.wsUrl}`);
    return route.fulfill({ response, body });
  });
  await page.goto(`${app.url}/index.html`);
  await page.evaluate((all) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(all)) localStorage.setItem(k, v);
  }, items);
  await page.reload();
  await page.waitForSelector("text=TAG");
  return { context, page };
}

// Logs in from the card and waits for the first sync and the socket; gives the
// device id the server saw.
async function login(page) {
  await page.locator(".nav-item", { hasText: "设置" }).click();
  const card = page.getByTestId("sync-settings");
  await card.getByLabel("服务器地址").fill(fake.url);
  await card.getByLabel("同步密钥").fill(KEY);
  await card.getByRole("button", { name: "连接手机端同步" }).click();
  await card.getByText("✅ 已连接 · 同步完成").waitFor({ timeout: 600_000 });
  await card.getByText("🟢 实时连接").waitFor({ timeout: 30_000 });
  await card.getByText("已全部同步").waitFor({ timeout: 30_000 });
  return fake.log.filter((r) => r.path === "/api/sync/auth").at(-1).body.device_id;
}

async function restart(page) {
  await page.reload();
  await page.waitForSelector("text=TAG");
}

const storedCount = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("sw-entries") ?? "[]").length);
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;

function row(label, bytes, goal) {
  const ok = bytes <= goal;
  if (!ok) missed = true;
  console.log(`  ${label.padEnd(34)} ${kb(bytes).padStart(10)}   goal <= ${kb(goal)}  ${ok ? "ok" : "MISSED"}`);
}

try {
  for (const size of SIZES) {
    console.log(`\n${size} entries`);
    const history = profileItems(size);
    const a = await device(history);
    const b = await device({ ...history, "sw-entries": "[]" });
    fake.resetTraffic();
    const a1 = await login(a.page);
    const b1 = await login(b.page);
    while ((await storedCount(b.page)) < size) await b.page.waitForTimeout(200);
    console.log(`  first login: A sends ${kb(fake.traffic(a1).sent)}, B receives ${kb(fake.traffic(b1).received)}`);

    // The first start after the upload: the server's pull answers every record
    // newer than A's last pull, its own later upload parts included.
    await restart(a.page);
    await restart(b.page);
    fake.resetTraffic();
    const a15 = await login(a.page);
    const b15 = await login(b.page);
    console.log(
      `  next start: A receives ${kb(fake.traffic(a15).received)} (its own upload, handed back once), B ${kb(fake.traffic(b15).received)}`,
    );

    // Both start again and log in.
    await restart(a.page);
    await restart(b.page);
    fake.resetTraffic();
    const a2 = await login(a.page);
    const b2 = await login(b.page);
    for (const [name, id] of [
      ["A", a2],
      ["B", b2],
    ]) {
      row(`start after login, ${name} sends`, fake.traffic(id).sent, START_GOAL);
      row(`start after login, ${name} receives`, fake.traffic(id).received, START_GOAL);
    }

    // One edit on A: an entry saved from the quick-entry dialog.
    fake.resetTraffic();
    const text = `同步基准的一次修改 ${size}`;
    await a.page.keyboard.press("Control+Shift+N");
    const dialog = a.page.getByRole("dialog", { name: "快捷录入" });
    await dialog.locator("textarea").fill(text);
    await dialog.locator("textarea").press("Control+Enter");
    const edited = (p) =>
      p.evaluate((t) => JSON.parse(localStorage.getItem("sw-entries")).find((e) => e.content === t) ?? null, text);
    let record = null;
    while ((record = await edited(b.page)) === null) await b.page.waitForTimeout(200);
    const recordBytes = Buffer.byteLength(JSON.stringify(record));
    const goal = 2 * recordBytes + EDIT_SLACK;
    for (const [name, id] of [
      ["A", a2],
      ["B", b2],
    ]) {
      row(`one edit, ${name} sends`, fake.traffic(id).sent, goal);
      row(`one edit, ${name} receives`, fake.traffic(id).received, goal);
    }
    await a.context.close();
    await b.context.close();
  }
} finally {
  await browser.close();
  await fake.close();
  await app.close();
}
process.exit(missed ? 1 : 0);
