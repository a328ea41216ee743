// The AI request from a real window: the page's invoke reaches a loopback
// chat-completion provider, and both the bridge and the window stay alive
// while a slow answer is pending.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { execFileSync } from "node:child_process";
import { VERSION, screenshot, startProgram } from "./lib.mjs";

const REPORT = { modules: { overview: "本周完成接口联调", plans: { summary: "下周上线", priorities: ["上线"] } } };

// A provider on 127.0.0.1 that answers /fast at once and /slow after SLOW_MS; it closes itself.
const SLOW_MS = 4000;
function startProvider() {
  const requests = [];
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      requests.push({ url: req.url, headers: req.headers, body });
      const answer = JSON.stringify({
        choices: [{ message: { role: "assistant", content: "```json\n" + JSON.stringify(REPORT) + "\n```" } }],
      });
      const send = () => {
        res.writeHead(200, { "content-type": "application/json" });
        res.end(answer);
      };
      if (req.url === "/slow") setTimeout(send, SLOW_MS);
      else send();
    });
  });
  const stop = setTimeout(() => server.close(), 120000);
  stop.unref();
  return new Promise((ok) =>
    server.listen(0, "127.0.0.1", () =>
      ok({ url: (p) => `http://127.0.0.1:${server.address().port}${p}`, requests, close: () => server.close() }),
    ),
  );
}

// The colour of one screen pixel, as "r,g,b".
function pixel(file, x, y) {
  const out = execFileSync("convert", [file, "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-"], { encoding: "utf8" });
  const m = /\((\d+),(\d+),(\d+)/.exec(out.split("\n")[1]);
  return m ? `${m[1]},${m[2]},${m[3]}` : out;
}

describe("ai_summarize from the main window", () => {
  let app;
  let provider;
  const args = (endpoint) => ({
    data: JSON.stringify({
      progressEntries: [],
      riskEntries: [],
      planEntries: [],
      stats: { totalEntries: 0, overallProgress: 0 },
    }),
    template: "standard",
    endpoint,
    apiKey: "sk-window-test",
    model: "deepseek-chat",
    systemPrompt: null,
    userContent: "本周工作",
  });

  before(async () => {
    provider = await startProvider();
    app = await startProgram({ name: "ai-summarize" });
    await app.waitForShell("main");
  });
  after(async () => {
    await app?.close();
    provider?.close();
  });

  test("the page gets the AiReport text", async () => {
    const text = await app.run(
      `return await window.__SW__.core.invoke("ai_summarize", ${JSON.stringify(args(provider.url("/fast")))});`,
    );
    assert.equal(typeof text, "string");
    const report = JSON.parse(text);
    assert.deepEqual(Object.keys(report), ["generatedAt", "modules", "template"]);
    assert.deepEqual(report.modules, REPORT.modules);
    assert.equal(report.template, "standard");
    assert.ok(Math.abs(report.generatedAt - Date.now()) < 60000);
    const sent = provider.requests.at(-1);
    assert.equal(sent.headers.authorization, "Bearer sk-window-test");
    assert.equal(JSON.parse(sent.body).messages[1].content, "本周工作\n\n请按照上述JSON格式输出，只输出JSON。");
  });

  test("the window repaints and other commands answer while a slow answer is pending", async () => {
    // Cover the page with one colour, start the slow request, then change the colour.
    await app.run(`
      const cover = document.createElement("div");
      cover.id = "sw-paint-probe";
      cover.style.cssText = "position:fixed;inset:0;z-index:2147483647;background:rgb(0,0,255)";
      document.body.appendChild(cover);
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      window.__swPending = window.__SW__.core.invoke("ai_summarize", ${JSON.stringify(args(provider.url("/slow")))})
        .then((t) => ({ text: t }), (e) => ({ error: String(e) }));
    `);
    const started = Date.now();
    await new Promise((ok) => setTimeout(ok, 500));

    const version = await app.run(`return await window.__SW__.core.invoke("get_app_version");`);
    assert.equal(version, VERSION);
    assert.ok(Date.now() - started < SLOW_MS - 1000, "get_app_version waited for the AI request");

    const frames = await app.run(`
      document.getElementById("sw-paint-probe").style.background = "rgb(255,0,0)";
      let n = 0;
      const t0 = performance.now();
      await new Promise((ok) => { const f = () => { n++; if (performance.now() - t0 < 800) requestAnimationFrame(f); else ok(); }; requestAnimationFrame(f); });
      return n;
    `);
    assert.ok(frames >= 10, `only ${frames} frames in 800 ms`);
    const shot = await screenshot("ai-summarize-pending");
    assert.ok(Date.now() - started < SLOW_MS, "the check ran after the answer had come");
    assert.equal(pixel(shot, 960, 600), "255,0,0");

    const outcome = await app.run(`return await window.__swPending;`);
    assert.ok(outcome.text, JSON.stringify(outcome));
    assert.deepEqual(JSON.parse(outcome.text).modules, REPORT.modules);
    assert.ok(Date.now() - started >= SLOW_MS - 600);
  });
});
