// The AI report view in Chromium with a fake shell that holds AI settings and
// answers ai_summarize per template: each template's report, a section edit,
// the export dialog, hostile answer text, and a screenshot of each template.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { answerConfirm, aroundFile, fakeShellScript, newPage, screenshot } from "./harness.mjs";
import { entryOf } from "./frame-fixture.mjs";

// Wednesday 2026-07-29 at 10:00 in Shanghai: the current week is 2026-07-27 .. 2026-08-02.
const NOW = new Date("2026-07-29T10:00:00+08:00");
const TIMEZONE = "Asia/Shanghai";
const T0 = NOW.getTime() - 86_400_000;
const WEEK = "2026-07-27 ~ 2026-08-02";

const entry = entryOf("2026-07-28", T0);

const TAGS = [
  { id: "t1", name: "官网改版", color: "#10b981", categoryId: "c1", createdAt: 1, updatedAt: 1 },
  { id: "t2", name: "支付系统", color: "#6366f1", categoryId: "c1", createdAt: 2, updatedAt: 2 },
];
const SEED = {
  "sw-version": "7",
  "sw-privacy-consent": "true",
  "sw-categories": [{ id: "c1", name: "项目", order: 1, createdAt: 1, updatedAt: 1 }],
  "sw-tags": TAGS,
  "sw-entries": [
    entry("a1", "首页改版上线", { tags: ["t1"], progress: 100, createdAt: T0 + 6 }),
    entry("a2", "详情页联调", { tags: ["t1"], progress: 60, createdAt: T0 + 5, dueDate: "2026-08-05" }),
    entry("a3", "支付回调改造", { tags: ["t2"], progress: 40, createdAt: T0 + 4 }),
    entry("a4", "证书即将过期", { tags: ["t2"], category: "risk", createdAt: T0 + 3 }),
    entry("a5", "灰度发布", { tags: ["t1"], category: "plan", priority: "important", createdAt: T0 + 2 }),
  ],
};

const HOSTILE = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>';

const MODULES = {
  standard: {
    overview: "本周完成官网首页改版上线，支付回调改造推进到 40%，整体进度符合预期。",
    progress: {
      summary: "三项进展，其中一项已完成。",
      highlights: ["官网首页改版上线", "详情页完成联调 60%", "支付回调改造启动"],
    },
    risks: {
      summary: "存在一项证书风险。",
      items: [{ entry: "支付证书即将过期", impact: "可能导致支付失败", suggestion: "本周内完成续期" }],
    },
    plans: { summary: "下周聚焦灰度发布。", priorities: ["官网灰度发布", "支付回调联调"] },
    statsComment: `完成率稳步提升 ${HOSTILE}`,
  },
  brief: {
    unifiedSummary: "官网首页已上线，详情页联调中；支付回调改造启动；证书需尽快续期；下周灰度发布。",
    riskAlerts: ["支付证书即将过期", HOSTILE],
  },
  project: {
    overview: "两个项目推进中，官网改版进度领先。",
    projectBoards: [
      {
        tagName: "官网改版",
        color: "#10B981",
        progress: 80,
        status: "正常",
        milestone: "8/5 灰度",
        summary: "首页上线，详情页联调中",
      },
      {
        tagName: "支付系统",
        color: "javascript:alert(1)",
        progress: "40",
        status: "关注",
        milestone: "证书续期",
        summary: "回调改造进行中",
      },
      { tagName: HOSTILE, color: "#ef4444", progress: 250, status: "阻塞", milestone: "—", summary: "测试用" },
    ],
    risks: {
      summary: "支付证书风险需关注。",
      items: [{ entry: "证书即将过期", impact: "支付中断", suggestion: "提前续期" }],
    },
    plans: { summary: "下周里程碑：", priorities: ["官网灰度 8/5", "支付联调 8/7"] },
  },
  executive: {
    bottomLine: "官网改版按期上线，支付系统存在证书风险，需协调续期资源。",
    overview: "官网首页上线带来新版体验；支付回调改造已启动。",
    decisions: ["批准证书续期采购", "协调测试资源支持灰度"],
    risks: { summary: "支付证书过期将影响收款。", items: [] },
    plans: { summary: "下周资源集中在灰度发布。", priorities: ["灰度发布"] },
  },
};

const SETTINGS = {
  found: true,
  endpoint: "https://api.deepseek.com/v1/chat/completions",
  api_key: "sk-test",
  model: "deepseek-chat",
};

// Answers ai_summarize with the report of the template it is asked for; while
// window.__swHold is set, only once the test calls window.__swLetGo().
const summarizeByTemplate = (modules) => `(() => {
  const modules = ${JSON.stringify(modules)};
  window.__swShell.handlers.ai_summarize = (args) => {
    const report = JSON.stringify({ generatedAt: 1, modules: modules[args.template] ?? null, template: args.template });
    if (!window.__swHold) return Promise.resolve(report);
    return new Promise((resolve) => {
      window.__swLetGo = () => {
        window.__swLetGo = undefined;
        resolve(report);
      };
    });
  };
})();`;

let server;
let browser;
aroundFile((s, b) => ((server = s), (browser = b)));

async function open({ settings = SETTINGS, rejects = {}, modules = MODULES } = {}) {
  const { context, page } = await newPage(browser, { timezoneId: TIMEZONE });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.url });
  await context.addInitScript(fakeShellScript({ get_encrypted_ai_config: settings }, rejects));
  if (!("ai_summarize" in rejects)) await context.addInitScript(summarizeByTemplate(modules));
  await page.clock.setFixedTime(NOW);
  await page.goto(server.url + "/");
  await page.evaluate((items) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
    localStorage.setItem("sw-last-changelog-ver", "2.9.2");
  }, SEED);
  await page.reload();
  await page.locator(".nav-item", { hasText: "AI 周报" }).click({ timeout: 30_000 });
  await page.getByRole("heading", { name: "AI 周报" }).waitFor();
  return { context, page, errors };
}

const generate = (page) => page.getByRole("button", { name: "🤖 一键生成周报" }).click();
const calls = (page, cmd) => page.evaluate((c) => window.__swCalls.filter((x) => x.cmd === c), cmd);

describe("AI report view", () => {
  test("generates each template's report and shows it", async () => {
    const { context, page, errors } = await open();
    assert.match(
      await page.getByTestId("ai-data-card").textContent(),
      /^已加载数据：2026-07-27 ~ 2026-08-02 · 5 条记录 · 进展 3 · 计划 1 · 风险 1· 完成率 40%$/,
    );

    const expected = {
      standard: ["本周概览", "本周进展 (3项)", "风险问题 (1项)", "下周计划 (1项)", "数据统计"],
      brief: ["📝 本周核心", "⚠️ 关注", "进展项"],
      project: ["📊 项目看板", "项目总览", "风险与阻塞", "下周里程碑"],
      executive: ["💬 核心结论", "⚠️ 需要决策/协调", "关键成果", "重大风险", "下周重点"],
    };
    const names = { standard: "📋 标准周报", brief: "⚡ 精简汇报", project: "📐 项目进度", executive: "💼 管理层摘要" };
    await page.evaluate(() => (window.__swHold = true));
    for (const [id, titles] of Object.entries(expected)) {
      await page.getByRole("combobox", { name: "模版" }).selectOption({ label: names[id] });
      // Another template asks before it drops the report on show.
      if (id !== "standard") await answerConfirm(page, true);
      await generate(page);
      await page.getByRole("button", { name: "🤖 AI 正在分析中..." }).waitFor();
      await page.waitForFunction(() => typeof window.__swLetGo === "function");
      await page.evaluate(() => window.__swLetGo());
      await page.getByTestId(`ai-report-${id}`).waitFor();
      const text = await page.getByTestId(`ai-report-${id}`).textContent();
      for (const t of titles) assert.ok(text.includes(t), `${id} shows ${t}`);
      await page.mouse.move(0, 0);
      await screenshot(page, `ai-report-${id}`);
    }
    const sent = await calls(page, "ai_summarize");
    assert.deepEqual(
      sent.map((c) => c.args.template),
      ["standard", "brief", "project", "executive"],
    );
    assert.equal(sent[0].args.apiKey, "sk-test");
    assert.equal(JSON.parse(sent[0].args.data).period.start, "2026-07-27");
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("shows hostile answer text as text and checks board values", async () => {
    const { context, page } = await open();
    await page.getByRole("combobox", { name: "模版" }).selectOption("project");
    await generate(page);
    const board = page.getByRole("region", { name: "项目看板" });
    await board.getByText(HOSTILE).waitFor();
    assert.equal(await page.locator(".app-content img, .app-content script").count(), 0);
    const fills = await page.getByTestId("board-fill").evaluateAll((els) => els.map((e) => e.style.width));
    assert.deepEqual(fills, ["80%", "40%", "100%"]);
    const pill = await board.getByText("支付系统").evaluate((e) => e.getAttribute("style"));
    assert.ok(!pill.includes("javascript"), pill);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await context.close();
  });

  test("long board statuses wrap in their cells and keep every column visible, in the view and the export", async () => {
    const words =
      "需求评审延期，等待法务确认合同条款后再推进联调与灰度发布，同时协调 QA 资源补充 performance 压测用例并同步管理层。";
    const status = (n) => words.repeat(Math.ceil(n / words.length)).slice(0, n);
    const boards = MODULES.project.projectBoards.slice(0, 2);
    const modules = {
      project: {
        ...MODULES.project,
        projectBoards: [
          ...boards,
          { ...boards[1], tagName: "长状态", status: status(90) },
          { ...boards[0], tagName: "更长", status: status(300) },
        ],
      },
    };
    const { context, page, errors } = await open({ modules });
    await page.getByRole("combobox", { name: "模版" }).selectOption("project");
    await generate(page);
    const board = page.getByRole("region", { name: "项目看板" });
    await board.getByText(status(300)).waitFor();
    // Every cell of every row lies inside the card, which clips what does not fit.
    const outside = (root) =>
      root.evaluate((el) => {
        const area = el.getBoundingClientRect();
        const rows = [...el.querySelectorAll("tr")];
        return rows.flatMap((tr, r) =>
          [...tr.children]
            .map((cell, c) => [r, c, cell.getBoundingClientRect()])
            .filter(([, , b]) => b.width < 8 || b.left < area.left - 0.5 || b.right > area.right + 0.5)
            .map(([r, c]) => `row ${r} cell ${c}`),
        );
      });
    assert.deepEqual(
      await board.locator("tr").evaluateAll((rows) => rows.map((r) => r.children.length)),
      [5, 5, 5, 5, 5],
    );
    assert.deepEqual(await outside(board), []);
    await page.setViewportSize({ width: 900, height: 700 });
    assert.deepEqual(await outside(board), [], "at the smallest window too");
    await page.setViewportSize({ width: 1920, height: 1080 });

    await page.getByRole("button", { name: "导出周报" }).click();
    const dialog = page.getByRole("dialog", { name: "导出周报" });
    await dialog.getByRole("button", { name: /复制 HTML 源码/ }).click();
    await dialog.getByText("✓ 已复制").waitFor();
    const html = await page.evaluate(() => navigator.clipboard.readText());
    assert.ok(html.includes(status(300)));
    // The document as a word processor's page would lay it out: the body's 800 px column.
    const doc = await context.newPage();
    await doc.setContent(html);
    const table = doc.locator("table").filter({ hasText: "里程碑" });
    assert.deepEqual(
      await table.locator("tr").evaluateAll((rows) => rows.map((r) => r.children.length)),
      [5, 5, 5, 5, 5],
    );
    assert.deepEqual(await outside(table), []);
    const [tableRight, bodyRight] = await doc.evaluate(() => {
      const body = document.body.getBoundingClientRect();
      return [
        document.querySelector("table").getBoundingClientRect().right,
        body.right - parseFloat(getComputedStyle(document.body).paddingRight),
      ];
    });
    assert.ok(tableRight <= bodyRight + 0.5, `the board table ends at ${tableRight}, the page column at ${bodyRight}`);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("edits a section and exports the edited report", async () => {
    const { context, page, errors } = await open();
    await generate(page);
    const overview = page.getByRole("region", { name: "本周概览" });
    await overview.getByRole("button", { name: "编辑" }).click();
    const area = overview.getByRole("textbox");
    await area.fill("手工改写的概览 <b>不是标签</b>");
    await overview.getByRole("button", { name: "完成" }).click();
    await overview.getByText("手工改写的概览 <b>不是标签</b>").waitFor();

    await page.getByRole("button", { name: "导出周报" }).click();
    const dialog = page.getByRole("dialog", { name: "导出周报" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: /复制 HTML 源码/ }).click();
    await dialog.getByText("✓ 已复制").waitFor();
    const html = await page.evaluate(() => navigator.clipboard.readText());
    assert.ok(html.startsWith("<!DOCTYPE html>"));
    assert.ok(html.includes("手工改写的概览 &lt;b&gt;不是标签&lt;/b&gt;"));
    assert.ok(html.includes(`>${WEEK}</p>`));
    assert.ok(!html.includes("<script>"));
    await page.mouse.move(0, 0);
    await screenshot(page, "ai-report-export-dialog");

    const [download] = await Promise.all([
      page.waitForEvent("download"),
      dialog.getByRole("button", { name: /下载 Word 文档/ }).click(),
    ]);
    assert.equal(download.suggestedFilename(), "周报_2026-07-27-2026-08-02.doc");
    await dialog.getByRole("button", { name: "关闭" }).click();
    assert.equal(await dialog.count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("the report, its edits and a generation under way outlive a visit to another view", async () => {
    const { context, page, errors } = await open();
    const nav = (name) => page.locator(".nav-item", { hasText: name }).click();
    // The answer is held back until the test lets it go.
    await page.evaluate(() => {
      const answer = window.__swShell.handlers.ai_summarize;
      window.__swShell.handlers.ai_summarize = (args) =>
        new Promise((resolve) => (window.__swRelease = () => resolve(answer(args))));
    });
    await page.getByRole("button", { name: "上周" }).click();
    await generate(page);
    await page.waitForFunction(() => typeof window.__swRelease === "function");
    await nav("时间线");
    await page.evaluate(() => window.__swRelease());
    await nav("AI 周报");
    const overview = page.getByRole("region", { name: "本周概览" });
    await overview.waitFor();
    assert.equal(await page.getByRole("button", { name: "上周" }).getAttribute("aria-pressed"), "true");

    await overview.getByRole("button", { name: "编辑" }).click();
    await overview.getByRole("textbox").fill("改写到一半的概览");
    await nav("设置");
    await nav("AI 周报");
    assert.equal(await overview.getByRole("textbox").inputValue(), "改写到一半的概览");
    await overview.getByRole("button", { name: "完成" }).click();
    await nav("周报总览");
    await nav("AI 周报");
    await overview.getByText("改写到一半的概览").waitFor();
    assert.equal((await calls(page, "ai_summarize")).length, 1);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("取消 gives the view back at once and a late answer changes nothing", async () => {
    const { context, page, errors } = await open();
    await page.evaluate(() => {
      const answer = window.__swShell.handlers.ai_summarize;
      window.__swShell.handlers.ai_summarize = (args) =>
        new Promise((resolve) => {
          window.__swRelease = () => {
            const late = answer(args);
            resolve(late);
            return late.then(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
          };
        });
    });
    await generate(page);
    const busy = page.getByRole("button", { name: "🤖 AI 正在分析中..." });
    await busy.waitFor();
    assert.equal(await busy.isDisabled(), true);
    await page.getByRole("button", { name: "取消" }).click();
    assert.equal(await page.getByRole("button", { name: "🤖 一键生成周报" }).isEnabled(), true);
    assert.equal(await page.getByRole("button", { name: "取消" }).count(), 0);
    await page.evaluate(() => window.__swRelease());
    assert.equal(await page.getByRole("region", { name: "本周概览" }).count(), 0);
    assert.equal(await page.getByRole("button", { name: "导出周报" }).count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("points to the settings without an API key and shows a rejection", async () => {
    const none = await open({ settings: { found: false } });
    await generate(none.page);
    await none.page.getByText("请先在设置页配置 AI API Key").waitFor();
    assert.equal((await calls(none.page, "ai_summarize")).length, 0);
    await none.context.close();

    const failing = await open({
      rejects: {
        ai_summarize: "request_failed: AI API 请求失败: https://api.deepseek.com/v1/chat/completions: status code 404",
      },
    });
    await generate(failing.page);
    await failing.page
      .getByText("生成失败: AI API 请求失败: https://api.deepseek.com/v1/chat/completions: status code 404")
      .waitFor();
    assert.equal(await failing.page.getByRole("button", { name: "🤖 一键生成周报" }).isEnabled(), true);
    await failing.context.close();

    // The shell's English-only texts get a Chinese sentence first.
    const english = await open({
      rejects: { ai_summarize: "report_not_json: AI response is not valid JSON: 好的，以下是本周周报" },
    });
    await generate(english.page);
    await english.page
      .getByText(
        "生成失败: AI 生成的内容不是约定的 JSON 格式，请重新生成（AI response is not valid JSON: 好的，以下是本周周报）",
      )
      .waitFor();
    await english.context.close();
  });
});
