#!/usr/bin/env node
// Takes the tutorial's screenshots from the program's own views: builds the
// front end, serves it on 127.0.0.1, drives Chromium at 1920x1128 through each
// view with the first-run sample data, marks the spots the steps talk about
// with red numbered circles, and writes 8-bit RGBA PNGs to web/public/tutorial/.
//
// Usage: node tools/make-tutorial-shots.mjs [--no-build] [name ...]
//   --no-build   use the build already in $SW_DIST_DIR (default /tmp/dist-tutorial)
//   name         only these shots (e.g. s07-stats)
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fakeShellScript, launch, newPage, serve } from "../tests/pages/harness.mjs";
import { buildWeb } from "./web-build.mjs";

const ROOT = resolve(import.meta.dirname, "..");
const OUT = join(ROOT, "web/public/tutorial");
const DIST = resolve(process.env.SW_DIST_DIR ?? "/tmp/dist-tutorial");
const WIDTH = 1920;
const HEIGHT = 1128;

const args = process.argv.slice(2);
const noBuild = args.includes("--no-build");
const only = new Set(args.filter((a) => !a.startsWith("--")).map((a) => a.replace(/\.png$/, "")));

function run(cmd, argv, env = {}) {
  const r = spawnSync(cmd, argv, { cwd: ROOT, stdio: "inherit", env: { ...process.env, ...env } });
  if (r.status !== 0) throw new Error(`${cmd} ${argv.join(" ")} failed with ${r.status}`);
}

// ---------- page helpers ----------

const PLACEHOLDER = "此视图即将推出";

async function openApp(browser, { shell = false } = {}) {
  const { context, page } = await newPage(browser, { width: WIDTH, height: HEIGHT, deviceScaleFactor: 1 });
  await page.goto(server.url + "/");
  await page.evaluate((shell) => {
    localStorage.clear();
    if (!shell) return;
    // Past the first-run consent and this version's what's-new text.
    localStorage.setItem("sw-privacy-consent", "true");
    localStorage.setItem("sw-last-changelog-ver", "2.9.2");
  }, shell);
  if (shell) await context.addInitScript(fakeShell());
  await page.reload();
  await page.locator(".app-shell").waitFor({ timeout: 20000 });
  // Entrance animations off, so every shot shows the settled screen.
  await page.addStyleTag({
    content:
      "*, *::before, *::after { animation: none !important; transition: none !important; caret-color: transparent !important; }",
  });
  return { context, page };
}

async function nav(page, label) {
  await page.locator(".nav-item", { hasText: label }).first().click();
  await page.waitForTimeout(250);
}

// True when the view is still the frame's stand-in.
const isPlaceholder = (page) =>
  page
    .getByText(PLACEHOLDER)
    .isVisible()
    .catch(() => false);

async function quickEntry(page) {
  await page.keyboard.press("Control+Shift+N");
  await page.getByRole("dialog", { name: "快捷录入" }).waitFor();
  await page.waitForTimeout(150);
  return page.getByRole("dialog", { name: "快捷录入" });
}

async function textBox(locator) {
  return locator.first().evaluate(
    (el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      const r = range.getBoundingClientRect();
      return r.width > 0 ? { x: r.x, y: r.y, width: r.width, height: r.height } : null;
    },
    null,
    { timeout: 3000 },
  );
}

// Red numbered circles, each with a red frame round its target. A mark's
// target is a locator; its circle goes beside the target, on the side `at`
// asks for ("left", the default, "right", "top" or "bottom") or, when that
// place would cover a target or a control, on the first free side or outer
// corner, preferring one that covers no text either. A mark with no free place
// fails the shot. A target that is not there is left out with a warning.
async function mark(page, marks) {
  const boxes = [];
  for (const m of marks) {
    // `text` marks only the target's text, as the label inside a full-width row.
    let box = await (m.text ? textBox(m.target) : m.target.first().boundingBox({ timeout: 3000 })).catch(() => null);
    // `to` stretches the frame over a second target, as over a row of buttons.
    const end = m.to
      ? await m.to
          .first()
          .boundingBox({ timeout: 3000 })
          .catch(() => null)
      : null;
    if (!box || (m.to && !end)) {
      console.warn(`  mark ${m.n}: target not found, left out`);
      continue;
    }
    if (end) {
      const x = Math.min(box.x, end.x);
      const y = Math.min(box.y, end.y);
      box = {
        x,
        y,
        width: Math.max(box.x + box.width, end.x + end.width) - x,
        height: Math.max(box.y + box.height, end.y + end.height) - y,
      };
    }
    boxes.push({ n: m.n, box, frame: m.frame !== false, at: m.at ?? "left" });
  }
  const placed = await page.evaluate((boxes) => {
    document.getElementById("sw-shot-marks")?.remove();
    const size = 30;
    const gap = 7;
    const rect = (x, y, w, h) => ({ left: x, top: y, right: x + w, bottom: y + h });
    const grow = (r, d) => ({ left: r.left - d, top: r.top - d, right: r.right + d, bottom: r.bottom + d });
    const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    // What the user sees at a spot: an element is an obstacle only where it is not covered, as by a dialog's backdrop.
    const shown = (el, r) => {
      const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return hit !== null && (el.contains(hit) || hit.contains(el));
    };
    const controls = [];
    for (const el of document.querySelectorAll(
      "button, input, select, textarea, a[href], kbd, [role='button'], [role='radio'], [role='tab'], [role='checkbox'], .nav-item",
    )) {
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.height > 0 && shown(el, r)) controls.push(r);
    }
    const texts = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim() || !node.parentElement) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects())
        if (r.width > 0 && r.height > 0 && shown(node.parentElement, r)) texts.push(r);
    }
    // Every marked target with its frame.
    const targets = boxes.map(({ box }) => grow(rect(box.x, box.y, box.width, box.height), 6));
    const circles = [];
    const spot = (box, side) => {
      const left = box.x - size - gap;
      const right = box.x + box.width + gap;
      const middleX = box.x + box.width / 2 - size / 2;
      const above = box.y - size - gap;
      const below = box.y + box.height + gap;
      const middleY = box.y + box.height / 2 - size / 2;
      const at = {
        left: [left, middleY],
        right: [right, middleY],
        top: [middleX, above],
        bottom: [middleX, below],
        "top-left": [left, above],
        "top-right": [right, above],
        "bottom-left": [left, below],
        "bottom-right": [right, below],
      }[side];
      return rect(at[0], at[1], size, size);
    };
    const SIDES = ["left", "right", "top", "bottom", "top-left", "top-right", "bottom-left", "bottom-right"];
    const result = [];
    for (const { n, box, at } of boxes) {
      const tries = [at, ...SIDES.filter((s) => s !== at)].map((side) => ({ side, r: spot(box, side) }));
      const inside = (r) =>
        r.left >= 2 && r.top >= 2 && r.right <= window.innerWidth - 2 && r.bottom <= window.innerHeight - 2;
      // The control that holds the target, as the row round a label, is what the mark points at.
      const holds = (c) =>
        c.left <= box.x && c.top <= box.y && c.right >= box.x + box.width && c.bottom >= box.y + box.height;
      const others = controls.filter((c) => !holds(c));
      const hard = (r) =>
        !inside(r) ||
        targets.some((t) => meets(r, t)) ||
        others.some((c) => meets(r, c)) ||
        circles.some((c) => meets(r, grow(c, 4)));
      const free = tries.filter((t) => !hard(t.r));
      const pick = free.find((t) => !texts.some((x) => meets(t.r, x))) ?? free[0];
      if (!pick) return { error: `mark ${n}: no place beside its target that covers no target or control` };
      circles.push(pick.r);
      result.push({ n, side: pick.side, asked: at, onText: texts.some((x) => meets(pick.r, x)) });
    }

    const layer = document.createElement("div");
    layer.id = "sw-shot-marks";
    Object.assign(layer.style, { position: "fixed", inset: "0", zIndex: "2147483647", pointerEvents: "none" });
    boxes.forEach(({ n, box, frame }, i) => {
      if (frame) {
        const f = document.createElement("div");
        Object.assign(f.style, {
          position: "fixed",
          left: `${box.x - 4}px`,
          top: `${box.y - 4}px`,
          width: `${box.width + 8}px`,
          height: `${box.height + 8}px`,
          border: "2.5px solid #ef4444",
          borderRadius: "8px",
          boxShadow: "0 0 0 3px rgba(239,68,68,0.18)",
        });
        layer.appendChild(f);
      }
      const c = document.createElement("div");
      Object.assign(c.style, {
        position: "fixed",
        left: `${circles[i].left}px`,
        top: `${circles[i].top}px`,
        width: `${size}px`,
        height: `${size}px`,
        borderRadius: "50%",
        background: "#ef4444",
        color: "#fff",
        border: "2px solid #fff",
        boxShadow: "0 2px 8px rgba(0,0,0,0.35)",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        font: "700 15px/1 Inter, 'Noto Sans CJK SC', sans-serif",
      });
      c.textContent = String(n);
      layer.appendChild(c);
    });
    document.body.appendChild(layer);
    return { result };
  }, boxes);
  if (placed.error) throw new Error(placed.error);
  for (const p of placed.result) {
    if (p.side !== p.asked || p.onText)
      console.log(
        `  mark ${p.n}: ${p.side}${p.side !== p.asked ? ` (asked ${p.asked})` : ""}${p.onText ? ", over text" : ""}`,
      );
  }
}

const navItem = (page, label) => page.locator(".nav-item", { hasText: label });
// A mark on the sidebar's entry: its label, since the row fills the sidebar's width.
const navMark = (page, n, label) => ({
  n,
  target: navItem(page, label).locator(".nav-label"),
  text: true,
  at: "right",
});
const dialogOf = (page) => page.locator(".modal-panel, .modal, [role='dialog']").last();

// A standard-template report as the AI service would return it.
const AI_REPORT = {
  template: "standard",
  generatedAt: Date.now(),
  modules: {
    overview:
      "本周共记录 9 项工作，整体完成率 74%。办公采购、会务安排和来访接待按计划推进，月度盘点与供应商洽谈基本完成；咖啡机故障等 2 项风险仍需跟进。",
    progress: {
      summary: "日常行政工作有序推进，重点事项均有明确进展。",
      highlights: [
        "完成 6 月办公用品月度盘点，新增最低库存预警机制",
        "接待三家办公用纸供应商，形成报价对比表",
        "周五管理层周会的会议室、设备和通知均已就绪",
      ],
    },
    risks: {
      summary: "有 2 项风险需要关注，均已有临时应对措施。",
      items: [
        { entry: "三楼茶水间咖啡机故障", impact: "影响员工日常使用", suggestion: "跟进售后备件到货，下周一完成维修" },
        { entry: "二楼与三楼保洁人员请假", impact: "公共区域清洁频次下降", suggestion: "协调物业临时增派人员" },
      ],
    },
    plans: {
      summary: "下周聚焦会务保障与年度采购合作落地。",
      priorities: ["周五前收齐各部门简报并装订", "确定办公用纸年度合作供应商", "完成咖啡机维修验收"],
    },
    statsComment: "本周活跃 3 天，办公采购与会务安排投入最多，风险项占比约 22%。",
  },
};

// The page interface object of the desktop shell, answering the commands the
// views send: the startup check, stored AI settings and an AI report.
function fakeShell() {
  return fakeShellScript({
    init_check: {
      needs_update: false,
      force_update: false,
      latest_version: "2.9.2",
      current_version: "2.9.2",
      server_older: false,
      notice: "",
    },
    get_app_version: "2.9.2",
    get_changelog: { found: false, content: "" },
    get_push_message: { found: false, content: "" },
    get_encrypted_ai_config: {
      found: true,
      endpoint: "https://api.deepseek.com/v1/chat/completions",
      api_key: "sk-demo",
      model: "deepseek-chat",
    },
    ai_summarize: JSON.stringify(AI_REPORT),
  });
}

// ---------- the shots ----------
// Each returns a note when it had to stand in for a view that does not exist yet.

const SHOTS = {
  async "s01-quick-entry"(page) {
    const dlg = await quickEntry(page);
    await dlg.getByText("本周进展").first().click();
    await dlg
      .locator("textarea")
      .fill("## 周报系统接口联调\n- 完成登录、条目同步两个接口的联调\n- **修复** 2 个时区相关的问题");
    await mark(page, [
      { n: 1, target: dlg.locator(".modal-hd") },
      { n: 2, target: dlg.getByText("本周进展").first() },
      { n: 3, target: dlg.locator("textarea") },
      { n: 4, target: dlg.locator(".modal-ft .btn-primary") },
    ]);
  },

  async "s01-weekly-table"(page) {
    await nav(page, "周报总览");
    await mark(page, [
      navMark(page, 1, "周报总览"),
      // The first row whose progress cell holds entries.
      {
        n: 2,
        target: page
          .locator("table tbody tr td:nth-child(2)")
          .filter({ hasText: /[\u4e00-\u9fff]{4,}/ })
          .first(),
        at: "right",
      },
    ]);
  },

  async "s02-quick-entry-plan"(page) {
    const dlg = await quickEntry(page);
    await dlg.getByText("下周计划").first().click();
    await dlg.getByText("重要", { exact: true }).first().click();
    await dlg.locator("textarea").fill("完成Q3预算初稿并提交财务审核，周四前完成");
    await mark(page, [
      { n: 1, target: dlg.getByText("下周计划").first(), at: "top" },
      { n: 2, target: dlg.getByRole("radiogroup", { name: "优先级" }), at: "right" },
      { n: 3, target: dlg.locator("#qe-due"), at: "right" },
      { n: 4, target: dlg.locator("[aria-expanded]").first() },
    ]);
  },

  async "s02-tag-picker"(page) {
    const dlg = await quickEntry(page);
    await dlg.getByText("下周计划").first().click();
    await dlg.locator("textarea").fill("完成Q3预算初稿并提交财务审核，周四前完成");
    await dlg.locator("[aria-expanded]").first().click();
    const picker = page.locator("[aria-label='选择标签']").first();
    await picker.waitFor();
    const tabs = picker.locator(".chips").first();
    await tabs.locator("button").nth(3).click();
    await picker.locator(".chips").nth(1).locator("button").first().click();
    await mark(page, [
      { n: 1, target: tabs },
      { n: 2, target: picker.locator(".chips").nth(1).locator("button.sel").first() },
      { n: 3, target: picker.locator("button", { hasText: "确定" }).last(), at: "right" },
    ]);
  },

  async "s03-timeline"(page) {
    await nav(page, "时间线");
    await mark(page, [
      navMark(page, 1, "时间线"),
      { n: 2, target: page.locator(".tl-group-hd").first(), at: "right" },
      { n: 3, target: page.getByRole("button", { name: "+ 添加记录" }).first(), at: "top" },
    ]);
  },

  async "s03-edit-mode"(page) {
    await nav(page, "时间线");
    await page.getByRole("button", { name: "编辑" }).first().click();
    await page.waitForTimeout(200);
    const editor = page
      .locator(".tl-item")
      .filter({ has: page.locator("textarea") })
      .first();
    await mark(page, [
      {
        n: 1,
        target: editor.getByRole("radio", { name: "本周进展" }),
        to: editor.getByRole("radio", { name: "风险/问题" }),
      },
      { n: 2, target: editor.getByLabel("小标题"), to: editor.getByRole("button", { name: /截止日期/ }).first() },
      { n: 3, target: editor.locator("textarea") },
      { n: 4, target: editor.locator("input[type='range']").locator("xpath=..") },
    ]);
  },

  async "s04-template-engine"(page) {
    await nav(page, "生成周报");
    await page.waitForTimeout(400);
    await mark(page, [
      navMark(page, 1, "生成周报"),
      { n: 2, target: page.getByRole("button", { name: "本周" }).first().locator("xpath=.."), at: "top" },
      { n: 3, target: page.locator(".app-content select").first(), at: "top" },
      { n: 4, target: page.getByText("实时预览").first(), at: "top" },
    ]);
  },

  async "s04-export-dialog"(page) {
    await nav(page, "生成周报");
    await page.waitForTimeout(300);
    await page.locator(".export-card").first().click();
    await page.waitForTimeout(400);
    const dlg = dialogOf(page);
    const option = (text) => dlg.locator("button, [role='button'], div").filter({ hasText: text }).last();
    await mark(page, [
      { n: 1, target: option("下载 Word 文档") },
      { n: 2, target: option("导出 PDF") },
      { n: 3, target: option("导出竖版图片") },
      { n: 4, target: option("复制 HTML 源码") },
    ]);
  },

  async "s05-ai-report"(page) {
    await nav(page, "AI 周报");
    if (await isPlaceholder(page)) {
      await nav(page, "生成周报");
      await mark(page, [navMark(page, 1, "AI 周报")]);
      return "AI 周报视图尚不存在：用「生成周报」代替";
    }
    await page.waitForTimeout(300);
    await mark(page, [
      navMark(page, 1, "AI 周报"),
      { n: 2, target: page.getByRole("button", { name: "本周" }).first().locator("xpath=.."), at: "top" },
      { n: 3, target: page.locator(".app-content select").first(), at: "right" },
      { n: 4, target: page.getByText("已加载数据").first().locator("xpath=.."), at: "right" },
      { n: 5, target: page.locator(".app-content button").filter({ hasText: /生成/ }).first(), at: "right" },
    ]);
  },

  async "s05-ai-edit"(page) {
    await nav(page, "AI 周报");
    if (await isPlaceholder(page)) {
      await nav(page, "生成周报");
      await page
        .getByRole("button", { name: /编辑 Markdown/ })
        .first()
        .click()
        .catch(() => {});
      await page.waitForTimeout(300);
      await mark(page, [{ n: 1, target: page.locator(".app-content textarea").first() }]);
      return "AI 周报视图尚不存在：用「生成周报」的 Markdown 编辑代替";
    }
    await page.locator(".app-content button").filter({ hasText: /生成/ }).first().click();
    const edit = page.locator(".app-content button").filter({ hasText: /编辑/ }).first();
    if (
      !(await edit.waitFor({ timeout: 8000 }).then(
        () => true,
        () => false,
      ))
    ) {
      await mark(page, [{ n: 1, target: page.locator(".app-content button").filter({ hasText: /生成/ }).first() }]);
      return "AI 报告未能生成：截图停在生成前";
    }
    await edit.click();
    await page.waitForTimeout(300);
    const area = page.locator(".app-content textarea").first();
    await area.fill((await area.inputValue()) + "\n下周重点：管理层周会保障与办公用纸供应商签约。").catch(() => {});
    await mark(page, [
      { n: 1, target: area },
      {
        n: 2,
        target: page
          .locator(".app-content button")
          .filter({ hasText: /完成|保存/ })
          .first(),
        at: "right",
      },
    ]);
  },

  async "s06-gantt"(page) {
    await nav(page, "甘特图");
    if (await isPlaceholder(page)) return ganttStandIn(page, "甘特图视图尚不存在：用「时间线」代替");
    await loadGanttSample(page);
    await mark(page, [
      navMark(page, 1, "甘特图"),
      { n: 2, target: page.locator(".gantt-ws-input"), at: "top" },
      {
        n: 3,
        target: page.getByRole("button", { name: "年", exact: true }),
        to: page.getByRole("button", { name: "日", exact: true }),
        at: "top",
      },
      { n: 4, target: page.locator(".gantt-bar").filter({ hasText: "技术方案评审" }), at: "right" },
    ]);
  },

  async "s06-gantt-project-modal"(page) {
    await nav(page, "甘特图");
    if (await isPlaceholder(page)) return ganttStandIn(page, "甘特图视图尚不存在：用「时间线」代替");
    await loadGanttSample(page);
    await page.getByRole("button", { name: "+项目" }).first().click();
    await page.waitForTimeout(300);
    const dlg = dialogOf(page);
    await dlg.getByLabel("项目名称").fill("移动端适配");
    await dlg
      .getByRole("group", { name: "颜色" })
      .locator("button")
      .nth(4)
      .click()
      .catch(() => {});
    await mark(page, [
      { n: 1, target: dlg.getByLabel("项目名称") },
      { n: 2, target: dlg.getByRole("group", { name: "颜色" }) },
      { n: 3, target: dlg.locator(".btn-primary").last(), at: "right" },
    ]);
  },

  async "s06-gantt-task-modal"(page) {
    await nav(page, "甘特图");
    if (await isPlaceholder(page)) return ganttStandIn(page, "甘特图视图尚不存在：用「时间线」代替");
    await loadGanttSample(page);
    await page.getByRole("button", { name: "+任务" }).first().click();
    await page.waitForTimeout(300);
    const dlg = dialogOf(page);
    await dlg.getByLabel("任务名称").fill("竞品交互走查");
    const end = dlg.getByLabel("截止日期");
    const start = await dlg.getByLabel("开始日期").inputValue();
    const [y, m, d] = start.split("-").map(Number);
    const later = new Date(y, m - 1, d + 6);
    const pad = (n) => String(n).padStart(2, "0");
    await end.fill(`${later.getFullYear()}-${pad(later.getMonth() + 1)}-${pad(later.getDate())}`);
    await dlg.locator("input[type='range']").fill("30");
    await dlg.getByLabel("状态").selectOption({ index: 1 });
    await mark(page, [
      { n: 1, target: dlg.getByLabel("任务名称") },
      { n: 2, target: dlg.getByLabel("开始日期").locator("xpath=../..") },
      { n: 3, target: dlg.locator("input[type='range']") },
      { n: 4, target: dlg.getByLabel("状态") },
    ]);
  },

  async "s07-stats"(page) {
    await nav(page, "数据统计");
    await mark(page, [
      { n: 1, target: page.locator(".stat-card").first().locator("xpath=.."), at: "top" },
      { n: 2, target: page.locator(".heatmap-wrap"), at: "top" },
      { n: 3, target: page.locator(".tag-dist"), at: "top" },
    ]);
  },

  async "s08-settings"(page) {
    await nav(page, "设置");
    if (await isPlaceholder(page)) {
      await mark(page, [navMark(page, 1, "设置"), { n: 2, target: page.locator(".sb-theme-row, .tm-dot").first() }]);
      return "设置视图尚不存在：用设置占位页与侧边栏主题圆点代替";
    }
    await page.waitForTimeout(300);
    const card = (text) => page.locator(".app-content .card").filter({ hasText: text }).last();
    // The sync card is the last one: scroll it into view, keeping as much above it as fits.
    await card(/同步/).evaluate((el) => el.scrollIntoView({ block: "end" }));
    await page.waitForTimeout(200);
    await mark(page, [
      navMark(page, 1, "设置"),
      { n: 2, target: card(/快捷键/), at: "right" },
      {
        n: 3,
        target: page.locator(".sb-theme-row .tm-dot").first(),
        to: page.locator(".sb-theme-row .tm-dot").last(),
        at: "right",
      },
      { n: 4, target: card(/检查更新/), at: "right" },
      { n: 5, target: card(/同步/), at: "right" },
    ]);
  },
};

// Shots that need the desktop shell's page interface object.
const IN_SHELL = new Set(["s05-ai-edit", "s08-settings"]);

async function loadGanttSample(page) {
  const sample = page.getByRole("button", { name: /示例/ }).first();
  if (await sample.isVisible().catch(() => false)) {
    page.once("dialog", (d) => d.accept());
    await sample.click();
    await page.waitForTimeout(400);
  }
}

async function ganttStandIn(page, note) {
  await nav(page, "时间线");
  await mark(page, [navMark(page, 1, "甘特图")]);
  return note;
}

// ---------- main ----------

let server;

async function main() {
  if (!noBuild) buildWeb(DIST);
  mkdirSync(OUT, { recursive: true });
  const tmp = mkdtempSync(join(tmpdir(), "sw-shots-"));
  server = await serve(DIST);
  const browser = await launch();
  const notes = [];
  try {
    for (const [name, take] of Object.entries(SHOTS)) {
      if (only.size && !only.has(name)) continue;
      console.log(`shot ${name}`);
      const { context, page } = await openApp(browser, { shell: IN_SHELL.has(name) });
      try {
        const note = await take(page);
        if (note) notes.push(`${name}: ${note}`);
        const raw = join(tmp, `${name}.png`);
        await page.screenshot({ path: raw });
        const out = join(OUT, `${name}.png`);
        // 8-bit RGBA as the page assets require, with the strongest deflate.
        run("convert", [
          raw,
          "-strip",
          "-define",
          "png:compression-level=9",
          "-define",
          "png:compression-filter=5",
          `PNG32:${out}`,
        ]);
        console.log(`  ${out} ${(statSync(out).size / 1024).toFixed(0)} KiB`);
      } finally {
        await context.close();
      }
    }
  } finally {
    await browser.close();
    await server.close();
    rmSync(tmp, { recursive: true, force: true });
  }
  for (const n of notes) console.log(`note: ${n}`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
