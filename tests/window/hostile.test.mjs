// The real program against a damaged settings folder and a hostile page: it
// starts, reads what is no file as absent, refuses what it cannot read, answers
// the next call, types every page response and keeps its log private.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { VERSION, newHome, startProgram } from "./lib.mjs";

test("odd settings files, deep and huge messages, typed responses and a private log", async () => {
  const home = newHome();
  const settings = join(home, ".config", "Scribwell");
  mkdirSync(join(settings, "sync_server.json", "inside"), { recursive: true });
  execFileSync("mkfifo", ["-m", "600", join(settings, "ai_config.enc")]);

  const app = await startProgram({ home, name: "hostile" });
  try {
    await app.waitForShell("main");
    const invoke = (cmd, args = {}) =>
      app.run(`return await window.__SW__.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)});`);
    assert.deepEqual(await invoke("get_encrypted_ai_config"), { found: false });
    assert.ok(statSync(join(settings, "sync_server.json")).isDirectory());
    assert.ok(statSync(join(settings, "ai_config.enc")).isFIFO());

    const answers = await app.run(`const ipc = window.webkit.messageHandlers.ipc;
      const deep = '{"kind":"invoke","cmd":"get_app_version","args":{"x":' + "[".repeat(100000) + "]".repeat(100000) + "}}";
      const huge = JSON.stringify({ kind: "invoke", cmd: "open_url", args: { url: "https://example.com/" + "a".repeat(20 << 20) } });
      const out = [];
      for (const m of [deep, huge]) out.push(await ipc.postMessage(m).then((v) => "resolved " + v, (e) => "rejected " + e.message));
      out.push(await window.__SW__.core.invoke("get_app_version"));
      return out;`);
    assert.deepEqual(answers, [
      "rejected malformed bridge message",
      "rejected bridge message too large (more than 16 MiB)",
      VERSION,
    ]);

    const types =
      await app.run(`const paths = ["/index.html", document.querySelector("script[type=module]").getAttribute("src"),
        document.querySelector("link[rel=stylesheet]").getAttribute("href"), "/tutorial/s06-gantt.png"];
      const out = [];
      for (const p of paths) {
        const r = await fetch(p);
        out.push([r.headers.get("content-type"), (await r.blob()).type]);
      }
      return out;`);
    assert.deepEqual(types, [
      ["text/html", "text/html"],
      ["text/javascript", "text/javascript"],
      ["text/css", "text/css"],
      ["image/png", "image/png"],
    ]);
  } finally {
    await app.close();
  }
  const state = join(home, ".local", "state", "Scribwell");
  assert.equal(statSync(state).mode & 0o777, 0o700);
  assert.equal(statSync(join(state, "debug.log")).mode & 0o777, 0o600);
});
