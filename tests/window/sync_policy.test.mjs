// The sync server through the real page protocol: refused before set_sync_server,
// reachable (HTTP with CORS from app://localhost, and the socket) after a reload,
// and admitted from the first page of the next start.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { newHome, startProgram, waitFor } from "./lib.mjs";
import { startSyncFake } from "../pages/sync-fake.mjs";

let fake;
const home = newHome();
before(async () => {
  fake = await startSyncFake({ keys: ["k-1"] });
});
after(async () => {
  await fake?.close();
});

const probe = (url) => `
  const r = {};
  try {
    const res = await fetch(${JSON.stringify(url)} + "/api/sync/auth", { method: "POST", headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ card: "k-1", device_id: "DESK-WIN", device_type: "desktop" }) });
    r.auth = await res.json();
  } catch (e) { r.fetchError = String(e); }
  try {
    r.socket = await new Promise((ok) => {
      const ws = new WebSocket(${JSON.stringify(fake.wsUrl)} + "/ws");
      ws.onopen = () => ws.send(JSON.stringify({ type: "auth", token: r.auth?.token ?? "none" }));
      ws.onmessage = (m) => { ok(String(m.data)); ws.close(); };
      ws.onclose = (e) => ok("closed " + e.code);
    });
  } catch (e) { r.socketError = String(e); }
  r.meta = document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? null;
  return r;`;

test("set_sync_server opens the next page to the server; the next start remembers it", async () => {
  let app = await startProgram({ home, name: "sync-policy-1" });
  try {
    await app.waitForShell("main");
    let r = await app.run(probe(fake.url));
    assert.match(r.fetchError ?? "", /Load failed|TypeError/, JSON.stringify(r));
    assert.match(r.socketError ?? "", /SecurityError|Security/, JSON.stringify(r));
    assert.equal(fake.log.length, 0);

    const origin = await app.run(
      `return await window.__SW__.core.invoke("set_sync_server", { url: ${JSON.stringify(fake.url + "/")} });`,
    );
    assert.equal(origin, fake.url);
    await app.run(
      `sessionStorage.setItem("sw-probe", "kept"); window.__swOld = true; setTimeout(() => location.reload(), 10); return null;`,
    );
    await waitFor("the reloaded page", () => app.run(`return !window.__swOld && !!window.__SW__;`));
    await app.waitForShell("main");
    assert.equal(await app.run(`return sessionStorage.getItem("sw-probe");`), "kept");
    r = await app.run(probe(fake.url));
    assert.equal(r.auth?.ok, true, JSON.stringify(r));
    assert.equal(r.socket, '{"type":"auth_ok"}');
    assert.ok(r.meta.includes(`${fake.url} ${fake.wsUrl}`), r.meta);
  } finally {
    await app.close();
  }
  const file = join(home, ".config", "Scribwell", "sync_server.json");
  assert.ok(existsSync(file));
  assert.deepEqual(JSON.parse(readFileSync(file, "utf8")), { url: fake.url + "/" });

  app = await startProgram({ home, name: "sync-policy-2" });
  try {
    await app.waitForShell("main");
    const r = await app.run(probe(fake.url));
    assert.equal(r.auth?.ok, true, JSON.stringify(r));
    assert.equal(r.socket, '{"type":"auth_ok"}');
  } finally {
    await app.close();
  }
});
