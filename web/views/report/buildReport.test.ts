import { describe, expect, it } from "vitest";
import { buildReportHtml, buildReportMarkdown } from "./buildReport";
import { buildReportModel, filterReportEntries } from "./reportData";
import { REPORT_THEMES, reportCss } from "./reportStyle";
import { entry, TAGS, WEEK } from "./reportFixture";
import type { Entry, Tag } from "../../store/types";
import { repairEntry, repairList } from "../../store/recordRepair";

const WEEK_RANGE = { start: "2026-07-20", end: "2026-07-26" };
const LABEL = "2026-07-20 ~ 2026-07-26";

function model(entries: Entry[] = WEEK, tags: Tag[] = TAGS) {
  return buildReportModel(filterReportEntries(entries, WEEK_RANGE, null), tags, LABEL, "2026-07-27");
}

const parse = (html: string) => new DOMParser().parseFromString(html, "text/html");
const cellTexts = (doc: Document, mod: number) =>
  [...doc.querySelectorAll(`.card-mod${mod} tbody tr`)].map((tr) =>
    [...tr.querySelectorAll("td")].map((td) => td.textContent?.trim()),
  );

describe("buildReportHtml", () => {
  const html = buildReportHtml(model(), REPORT_THEMES.amber);
  const doc = parse(html);

  it("is a Word-readable document with the themed stylesheet", () => {
    expect(html.startsWith("<!DOCTYPE html>\n<html xmlns:o=")).toBe(true);
    expect(html).toContain(
      "<!--[if gte mso 9]><xml><w:WordDocument><w:View>Print</w:View></w:WordDocument></xml><![endif]-->",
    );
    expect(doc.title).toBe(`周报 ${LABEL}`);
    expect(doc.querySelector("style")?.textContent?.trim()).toBe(reportCss(REPORT_THEMES.amber));
    expect(doc.querySelector(".header .week")?.textContent).toBe(LABEL);
    expect(doc.querySelector(".header .name")?.textContent).toBe("2026/7/27 生成");
    expect([...doc.querySelectorAll(".legend-item")].map((e) => e.textContent?.trim())).toEqual([
      "阻塞 / 滞后",
      "风险 / 关注",
      "正常 / 完成",
    ]);
  });

  it("writes the four sections in order with their rows", () => {
    expect([...doc.querySelectorAll(".card .block-title")].map((e) => e.textContent)).toEqual([
      "目标达成进度",
      "本周核心产出",
      "风险与阻塞",
      "下周重点计划",
    ]);
    expect(cellTexts(doc, 1)).toEqual([
      ["后端", "2 条", "30%", "滞后", "2 条记录，平均进度 30%"],
      ["前端", "2 条", "80%", "正常", "2 条记录，平均进度 80%"],
      ["ghost", "1 条", "0%", "滞后", "1 条记录，平均进度 0%"],
    ]);
    expect(cellTexts(doc, 2)).toEqual([
      ["1", "修复 <bug> & 测试", "前端 后端", "60%", "普通"],
      ["2", "登录页完成表单接入接口", "前端", "100%", "重要"],
    ]);
    expect(cellTexts(doc, 3)).toEqual([["阻塞", "服务器不稳定", "—", "需立即处理"]]);
    expect(cellTexts(doc, 4)).toEqual([
      ["P0", "评审", "—", "—"],
      ["P1", "上线", "后端", "截止: 2026-07-31"],
    ]);
    const fill = doc.querySelector(".card-mod1 .kr-bar-fill") as HTMLElement;
    expect(fill.getAttribute("style")).toBe("width:30%;background:#ef4444");
    expect(doc.querySelector(".card-mod2 tbody tr:nth-child(2) td:nth-child(2)")?.innerHTML).toBe(
      "<strong>登录页</strong><br>完成表单<br>接入接口",
    );
  });

  it("shows every section's empty row when the range is empty", () => {
    const empty = parse(buildReportHtml(model([]), REPORT_THEMES.dawn));
    expect([1, 2, 3, 4].map((m) => cellTexts(empty, m))).toEqual([
      [["本周暂无标签数据"]],
      [["本周暂无进展记录"]],
      [["本周无风险项"]],
      [["下周暂无计划"]],
    ]);
    expect(empty.querySelector(".card-mod1 td")?.getAttribute("colspan")).toBe("5");
    expect(empty.querySelector(".card-mod3 td")?.getAttribute("colspan")).toBe("4");
  });
});

describe("hostile record fields", () => {
  const tags: Tag[] = [
    {
      id: "h",
      name: "<img src=x onerror=alert(1)>",
      color: "red;background:url(https://x)",
      categoryId: "c",
      createdAt: 0,
      updatedAt: 0,
    },
  ];
  const entries = [
    entry({ id: "p", heading: "<b>h</b>", content: "<script>alert(1)</script>\n&amp;", tags: ["h"], progress: 250 }),
    entry({
      id: "q",
      category: "plan",
      content: "x",
      tags: ["h"],
      dueDate: '2026-07-30"><img src=x onerror=alert(2)>',
    }),
    entry({ id: "r", content: "y", tags: ["h"], progress: "50;width:9999px" as unknown as number }),
  ];
  const html = buildReportHtml(model(repairList(entries, repairEntry), tags), REPORT_THEMES.stellar);
  const doc = parse(html);

  it("adds no element or attribute of its own", () => {
    expect(doc.querySelectorAll("img, script, b")).toHaveLength(0);
    expect(html).not.toContain("url(");
    expect(html).not.toMatch(/<[^>]*onerror/);
  });

  it("shows the texts as typed", () => {
    expect(doc.querySelector(".card-mod1 .badge")?.textContent).toBe("<img src=x onerror=alert(1)>");
    expect(doc.querySelector(".card-mod2 tbody td:nth-child(2)")?.textContent).toBe(
      "<b>h</b><script>alert(1)</script>&amp;",
    );
  });

  it("checks colours, progress and due dates before they are written", () => {
    const styles = [...doc.querySelectorAll("[style]")].map((e) => e.getAttribute("style") ?? "");
    for (const s of styles) expect(s).toMatch(/^[\w\s:;#%(),.\-!]*$/);
    expect(doc.querySelector(".card-mod1 .badge")?.getAttribute("style")).toBe("background:#6c8cff18;color:#6c8cff");
    const bars = [...doc.querySelectorAll(".card-mod2 .kr-bar-fill")].map((e) => e.getAttribute("style"));
    expect(bars).toEqual(["width:100%;background:#22c55e", "width:0%;background:#ef4444"]);
    expect(cellTexts(doc, 4)[0][3]).toBe("—");
  });
});

describe("buildReportMarkdown", () => {
  it("writes the report line for line", () => {
    expect(buildReportMarkdown(model())).toBe(
      [
        `# 周报 · ${LABEL}`,
        "2026/7/27 生成",
        "",
        "## 1. 目标达成进度",
        "| 项目 | 条目数 | 平均进度 | 状态 | 概述 |",
        "|---|---|---|---|---|",
        "| `后端` | 2 条 | 30% | 🔴 滞后 | 2 条记录，平均进度 30% |",
        "| `前端` | 2 条 | 80% | ✅ 正常 | 2 条记录，平均进度 80% |",
        "| `ghost` | 1 条 | 0% | 🔴 滞后 | 1 条记录，平均进度 0% |",
        "",
        "",
        "## 2. 本周核心产出",
        "| # | 产出项 | 项目标签 | 进度 | 优先级 |",
        "|---|---|---|---|---|",
        "| 1 | 修复 <bug> & 测试 | `前端` `后端` | 60% | ⚪ 普通 |",
        "| 2 | **登录页**<br>完成表单<br>接入接口 | `前端` | 100% | 🔴 重要 |",
        "",
        "",
        "## 3. 风险与阻塞",
        "| 类型 | 问题描述 | 关联项目 | 建议 |",
        "|---|---|---|---|",
        "| 🔴 阻塞 | 服务器不稳定 | — | 需立即处理 |",
        "",
        "",
        "## 4. 下周重点计划",
        "| 优先级 | 计划事项 | 关联项目 | 截止日期 |",
        "|---|---|---|---|",
        "| P0 | 评审 | — | — |",
        "| P1 | 上线 | `后端` | 截止: 2026-07-31 |",
        "",
        "",
      ].join("\n"),
    );
  });

  it("writes the empty rows", () => {
    const md = buildReportMarkdown(model([]));
    expect(md.split("\n").filter((l) => l.includes("— |"))).toEqual([
      "| — | — | — | — | 本周暂无标签数据 |",
      "| — | — | — | — | 本周暂无进展记录 |",
      "| — | — | — | 本周无风险项 |",
      "| — | — | — | 下周暂无计划 |",
    ]);
    expect(md.endsWith("| — | — | — | 下周暂无计划 |\n\n")).toBe(true);
  });
});

describe("report stylesheet", () => {
  it.each(Object.keys(REPORT_THEMES) as (keyof typeof REPORT_THEMES)[])("%s parses to every rule", (id) => {
    const css = reportCss(REPORT_THEMES[id]);
    const style = document.createElement("style");
    style.textContent = css;
    document.head.appendChild(style);
    const rules = style.sheet!.cssRules;
    style.remove();
    expect(rules).toHaveLength(css.split("\n").length);
    expect(rules.length).toBe(37);
    const media = [...rules].filter((r) => r instanceof CSSMediaRule);
    expect(media.map((m) => m.cssRules.length)).toEqual([5, 3]);
    expect(css).not.toMatch(/undefined|\{\w+\}/);
  });
});
