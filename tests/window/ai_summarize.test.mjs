// The AI request from a real window: the page's invoke reaches a loopback
// chat-completion provider, both the bridge and the window stay alive while an
// answer is pending, the AI view's 取消 lets go of a held-back answer, and a
// provider that trickles or answers far too much ends with the user told in Chinese.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { VERSION, openMainLayout, pixel, screenshot, startProgram, waitFor } from "./lib.mjs";

const REPORT = { modules: { overview: "本周完成接口联调", plans: { summary: "下周上线", priorities: ["上线"] } } };
const HUGE = 30 << 20;

// A provider on 127.0.0.1; it closes itself. /fast answers at once, /slow when
// released, /trickle sends a blank a second and never ends, /huge sends 30 MiB.
function startProvider() {
  const requests = [];
  const waiting = [];
  let release;
  const released = new Promise((ok) => (release = ok));
  let hugeSent = 0;
  let hugeClosed;
  const hugeDone = new Promise((ok) => (hugeClosed = ok));
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      requests.push({ url: req.url, headers: req.headers, body });
      for (const w of waiting.filter((w) => w.url === req.url)) w.ok();
      const answer = JSON.stringify({
        choices: [{ message: { role: "assistant", content: "```json\n" + JSON.stringify(REPORT) + "\n```" } }],
      });
      const send = () => {
        res.writeHead(200, { "content-type": "application/json" });
        res.end(answer);
      };
      if (req.url === "/slow") released.then(send);
      else if (req.url === "/trickle") {
        res.writeHead(200, { "content-type": "application/json" });
        const blank = setInterval(() => res.write(" "), 1000);
        res.on("close", () => clearInterval(blank));
      } else if (req.url === "/huge") {
        res.writeHead(200, { "content-type": "application/json", "content-length": String(HUGE) });
        const piece = Buffer.alloc(64 << 10, " ");
        const more = () => {
          while (hugeSent < HUGE && !res.destroyed) {
            hugeSent += piece.length;
            if (!res.write(piece)) return res.once("drain", more);
          }
          if (hugeSent >= HUGE) res.end();
        };
        res.on("close", () => hugeClosed(hugeSent));
        more();
      } else send();
    });
  });
  const stop = setTimeout(() => server.close(), 120000);
  stop.unref();
  return new Promise((ok) =>
    server.listen(0, "127.0.0.1", () =>
      ok({
        url: (p) => `http://127.0.0.1:${server.address().port}${p}`,
        requests,
        // Resolves once a request for url has come in.
        arrived: (url) =>
          requests.some((r) => r.url === url) ? Promise.resolve() : new Promise((ok) => waiting.push({ url, ok })),
        release,
        hugeDone,
        close: () => {
          server.closeAllConnections();
          server.close();
        },
      }),
    ),
  );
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
    provider?.release();
    await app?.close();
    provider?.close();
  });

  test("the page gets the AiReport text", async () => {
    const asked = Date.now();
    const text = await app.run(
      `return await window.__SW__.core.invoke("ai_summarize", ${JSON.stringify(args(provider.url("/fast")))});`,
    );
    assert.equal(typeof text, "string");
    const report = JSON.parse(text);
    assert.deepEqual(Object.keys(report), ["generatedAt", "modules", "template"]);
    assert.deepEqual(report.modules, REPORT.modules);
    assert.equal(report.template, "standard");
    assert.ok(report.generatedAt >= asked && report.generatedAt <= Date.now(), String(report.generatedAt));
    const sent = provider.requests.at(-1);
    assert.equal(sent.headers.authorization, "Bearer sk-window-test");
    assert.equal(JSON.parse(sent.body).messages[1].content, "本周工作\n\n请按照上述JSON格式输出，只输出JSON。");
  });

  test("the window repaints and other commands answer while an answer is held back", async () => {
    // Cover the page with one colour and start the request, which the provider holds until released.
    await app.run(`
      const cover = document.createElement("div");
      cover.id = "sw-paint-probe";
      cover.style.cssText = "position:fixed;inset:0;z-index:2147483647;background:rgb(0,0,255)";
      document.body.appendChild(cover);
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      window.__swSettled = false;
      window.__swPending = window.__SW__.core.invoke("ai_summarize", ${JSON.stringify(args(provider.url("/slow")))})
        .then((t) => ({ text: t }), (e) => ({ error: String(e) }))
        .finally(() => (window.__swSettled = true));
    `);
    await provider.arrived("/slow");

    assert.equal(await app.run(`return await window.__SW__.core.invoke("get_app_version");`), VERSION);
    // New frames are drawn and reach the screen while the answer is still held back.
    await app.run(`
      document.getElementById("sw-paint-probe").style.background = "rgb(255,0,0)";
      await new Promise((ok) => { let n = 0; const f = () => (++n >= 10 ? ok() : requestAnimationFrame(f)); requestAnimationFrame(f); });
    `);
    const shot = await screenshot("ai-summarize-pending");
    assert.deepEqual(pixel(shot, 960, 600), [255, 0, 0]);
    assert.equal(await app.run(`return window.__swSettled;`), false, "the request was still out");

    provider.release();
    const outcome = await app.run(`return await window.__swPending;`);
    assert.ok(outcome.text, JSON.stringify(outcome));
    assert.deepEqual(JSON.parse(outcome.text).modules, REPORT.modules);
  });
});

describe("a provider that trickles or answers far too much", () => {
  let app;
  let provider;

  before(async () => {
    provider = await startProvider();
    // The shipped limit is 3 minutes; the test program takes 3 s, so that the test need not wait it out.
    app = await startProgram({ name: "ai-limits", env: { SW_TEST_AI_TIME_LIMIT_MS: "3000" } });
    await openMainLayout(app);
  });
  after(async () => {
    await app?.close();
    provider?.close();
  });

  const click = (scope, text) =>
    app.run(
      `const b = [...document.querySelectorAll(${JSON.stringify(scope + " button")})].find((e) => e.textContent.includes(${JSON.stringify(text)}));
       if (!b) throw "no button " + ${JSON.stringify(text)}; b.click();`,
    );

  const alertText = () => app.run(`return document.querySelector('[role="alert"]')?.textContent ?? "";`);
  const useProvider = async (path) => {
    const saved = await app.run(
      `return await window.__SW__.core.invoke("set_encrypted_ai_config", ${JSON.stringify({ endpoint: provider.url(path), apiKey: "sk-window-test", model: "deepseek-chat" })});`,
    );
    assert.equal(saved.success, true, JSON.stringify(saved));
    await click(".sidebar", "AI 周报");
  };

  // Generates a report in the AI view against the provider's path; gives what the view then says.
  async function generate(path) {
    await useProvider(path);
    const before = await alertText();
    await click("", "一键生成周报");
    return waitFor(
      `what the AI view says about ${path}`,
      async () => {
        const said = await alertText();
        return said !== before && said;
      },
      { timeout: 30000 },
    );
  }

  test("取消 during a held-back answer gives the view back at once and drops the answer when it comes", async () => {
    await useProvider("/slow");
    // Tells the test when the shell's answer has reached the page.
    await app.run(`const core = window.__SW__.core; const invoke = core.invoke.bind(core);
      window.__swAiSettled = false;
      core.invoke = (cmd, ...rest) => {
        const answer = invoke(cmd, ...rest);
        if (cmd === "ai_summarize") answer.finally(() => (window.__swAiSettled = true)).catch(() => {});
        return answer;
      };`);
    await click("", "一键生成周报");
    await provider.arrived("/slow");
    await waitFor("取消 beside the busy button", () =>
      app.run(`return document.body.innerText.includes("AI 正在分析中") &&
        [...document.querySelectorAll("button")].some((b) => b.textContent === "取消");`),
    );
    await click("", "取消");
    const after = await app.run(`const buttons = [...document.querySelectorAll("button")];
      const generate = buttons.find((b) => b.textContent.includes("一键生成周报"));
      return { enabled: !!generate && !generate.disabled, cancel: buttons.some((b) => b.textContent === "取消") };`);
    assert.deepEqual(after, { enabled: true, cancel: false });

    provider.release();
    await waitFor("the shell's late answer at the page", () => app.run(`return window.__swAiSettled;`));
    await app.run(`await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));`);
    const shown = await app.run(`return {
      report: [...document.querySelectorAll("button")].some((b) => b.textContent === "导出周报"),
      generate: document.body.innerText.includes("一键生成周报"),
    };`);
    assert.deepEqual(shown, { report: false, generate: true }, "the late answer was dropped");
    assert.equal(await app.run(`return await window.__SW__.core.invoke("get_app_version");`), VERSION);
  });

  test("an answer that trickles a blank a second ends at the time limit", async () => {
    const said = await generate("/trickle");
    assert.equal(
      said,
      "生成失败: AI API response parse error: AI 服务在 3 秒内没有答完，请稍后再试（Timeout was reached: the exchange took longer than 3000 ms）",
    );
    assert.equal(await app.run(`return await window.__SW__.core.invoke("get_app_version");`), VERSION);
    assert.ok(await app.run(`return document.body.innerText.includes("一键生成周报");`), "the button is back");
  });

  test("a 30 MiB answer is refused without being read to its end", async () => {
    const said = await generate("/huge");
    assert.equal(
      said,
      "生成失败: AI API response parse error: AI 服务的答复超过 512 KB，远超一份周报的长度，已停止接收（the answer is longer than 524288 bytes）",
    );
    assert.ok((await provider.hugeDone) < HUGE, "the program hung up before the whole answer was sent");
    assert.equal(await app.run(`return await window.__SW__.core.invoke("get_app_version");`), VERSION);
  });
});
