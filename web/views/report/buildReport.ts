// The rule-based report written twice: a styled, self-contained HTML document and
// a Markdown text. Every record text is escaped in the HTML; a tag's colour is
// checked where it reaches a style attribute, and progress is the whole
// percentage the store's repair step leaves.
import type { Tag } from "../../store/types";
import { progressLevel } from "../../shared/lib/progress";
import { escapeHtml } from "../../shared/lib/html";
import { reportCss, type ReportTheme } from "./reportStyle";
import { safeColor } from "../../shared/lib/safeValues";
import { tagAverage, type ReportEntry, type ReportModel } from "./reportData";

const WORD_VIEW = "<!--[if gte mso 9]><xml><w:WordDocument><w:View>Print</w:View></w:WordDocument></xml><![endif]-->";
const HTML_OPEN =
  '<html xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:w="urn:schemas-microsoft-com:office:word" xmlns="http://www.w3.org/TR/REC-html40">';

const lines = (text: string) => text.replace(/\r?\n/g, "<br>");

function badge(name: string, color: string): string {
  return `<span class="badge" style="background:${color}18;color:${color}">${escapeHtml(name)}</span>`;
}

const hint = (text: string) => `<span class="hint">${text}</span>`;

function existingTags(e: ReportEntry, tagMap: ReadonlyMap<string, Tag>): Tag[] {
  return e.tags.flatMap((id) => {
    const tag = tagMap.get(id);
    return tag ? [tag] : [];
  });
}

function tagsCell(e: ReportEntry, tagMap: ReadonlyMap<string, Tag>): string {
  const tags = existingTags(e, tagMap);
  return tags.length ? tags.map((t) => badge(String(t.name ?? ""), safeColor(t.color))).join(" ") : hint("—");
}

function textCell(e: ReportEntry): string {
  const head = e.heading ? `<strong>${lines(escapeHtml(e.heading))}</strong><br>` : "";
  return head + lines(escapeHtml(e.content));
}

function bar(p: number): string {
  return `${p}%<div class="kr-bar"><div class="kr-bar-fill" style="width:${p}%;background:${progressLevel(p).color}"></div></div>`;
}

interface Column {
  title: string;
  width?: string;
}

interface Card {
  mod: number;
  iconBg: string;
  icon: string;
  title: string;
  columns: Column[];
  rows: string[][];
  empty: string;
}

const row = (cells: string[]) => `<tr>${cells.map((c) => (c.startsWith("<td") ? c : `<td>${c}</td>`)).join("")}</tr>`;

function card(c: Card): string {
  const head = c.columns
    .map((col) => (col.width ? `<th style="width:${col.width}">${col.title}</th>` : `<th>${col.title}</th>`))
    .join("");
  const body = c.rows.length
    ? c.rows.map(row)
    : [`<tr><td colspan="${c.columns.length}" class="hint">${c.empty}</td></tr>`];
  return [
    `<div class="card card-mod${c.mod}">`,
    `<div class="block-header"><div class="block-icon" style="background:${c.iconBg}">${c.icon}</div><div class="block-title">${c.title}</div></div>`,
    `<div class="table-wrap"><table>`,
    `<thead><tr>${head}</tr></thead>`,
    "<tbody>",
    ...body,
    "</tbody>",
    "</table></div>",
    "</div>",
  ].join("\n");
}

export function buildReportHtml(m: ReportModel, theme: ReportTheme): string {
  const label = escapeHtml(m.rangeLabel);
  const cards: Card[] = [
    {
      mod: 1,
      iconBg: `rgba(${theme.accentRGB},0.12)`,
      icon: "&#x1F3AF;",
      title: "目标达成进度",
      columns: [
        { title: "项目", width: "100px" },
        { title: "条目数", width: "70px" },
        { title: "平均进度", width: "160px" },
        { title: "状态", width: "80px" },
        { title: "概述" },
      ],
      rows: m.tagProgress.map((t) => {
        const { average, level } = tagAverage(t);
        return [
          badge(t.tagName, t.color),
          `${t.count} 条`,
          `<td style="min-width:140px">${bar(average)}</td>`,
          `<span class="badge badge-${level.cls}">${level.label}</span>`,
          `${t.count} 条记录，平均进度 ${average}%`,
        ];
      }),
      empty: "本周暂无标签数据",
    },
    {
      mod: 2,
      iconBg: "rgba(34,197,94,0.1)",
      icon: "&#x2705;",
      title: "本周核心产出",
      columns: [
        { title: "#", width: "50px" },
        { title: "产出项" },
        { title: "项目标签", width: "140px" },
        { title: "进度", width: "120px" },
        { title: "优先级", width: "60px" },
      ],
      rows: m.progressEntries.map((e, i) => [
        String(i + 1),
        textCell(e),
        tagsCell(e, m.tagMap),
        bar(e.progress),
        e.important ? '<span class="badge badge-p0">重要</span>' : '<span class="badge badge-p1">普通</span>',
      ]),
      empty: "本周暂无进展记录",
    },
    {
      mod: 3,
      iconBg: "rgba(239,68,68,0.1)",
      icon: "&#x26A0;&#xFE0F;",
      title: "风险与阻塞",
      columns: [
        { title: "类型", width: "80px" },
        { title: "问题描述" },
        { title: "关联项目", width: "140px" },
        { title: "建议" },
      ],
      rows: m.riskEntries.map((e) => [
        e.important ? '<span class="badge badge-block">阻塞</span>' : '<span class="badge badge-warn">风险</span>',
        textCell(e),
        tagsCell(e, m.tagMap),
        e.important ? "需立即处理" : "需持续关注",
      ]),
      empty: "本周无风险项",
    },
    {
      mod: 4,
      iconBg: "rgba(245,158,11,0.1)",
      icon: "&#x1F4CB;",
      title: "下周重点计划",
      columns: [
        { title: "优先级", width: "70px" },
        { title: "计划事项" },
        { title: "关联项目", width: "140px" },
        { title: "截止日期", width: "120px" },
      ],
      rows: m.planEntries.map((e) => [
        e.important ? '<span class="badge badge-p0">P0</span>' : '<span class="badge badge-p1">P1</span>',
        textCell(e),
        tagsCell(e, m.tagMap),
        e.dueDate ? `截止: ${escapeHtml(e.dueDate)}` : hint("—"),
      ]),
      empty: "下周暂无计划",
    },
  ];
  const legend = [
    ["#ef4444", "阻塞 / 滞后"],
    ["#f59e0b", "风险 / 关注"],
    ["#22c55e", "正常 / 完成"],
  ]
    .map(([c, t]) => `<div class="legend-item"><span class="legend-dot" style="background:${c}"></span> ${t}</div>`)
    .join("");
  return [
    "<!DOCTYPE html>",
    HTML_OPEN,
    "<head>",
    '<meta charset="UTF-8">',
    '<meta http-equiv="Content-Type" content="text/html; charset=utf-8">',
    WORD_VIEW,
    `<title>周报 ${label}</title>`,
    `<style>\n${reportCss(theme)}\n</style>`,
    "</head>",
    "<body>",
    '<div class="page">',
    '<div class="card-report">',
    '<div class="header"><table style="width:100%;border:none;background:transparent"><tr>' +
      '<td style="border:none;padding:0"><h2>周报</h2></td>' +
      '<td class="meta" style="border:none;padding:0;text-align:right;vertical-align:bottom">' +
      `<div class="week">${label}</div><div class="name">${escapeHtml(m.generatedOn)} 生成</div></td>` +
      "</tr></table></div>",
    `<div class="legend">${legend}</div>`,
    "</div>",
    ...cards.map(card),
    "</div>",
    "</body>",
    "</html>",
  ].join("\n");
}

function mdTable(columns: string[], rows: string[][], empty: string): string[] {
  const out = [`| ${columns.join(" | ")} |`, `|${columns.map(() => "---").join("|")}|`];
  if (rows.length === 0) out.push(`| ${[...columns.slice(1).map(() => "—"), empty].join(" | ")} |`);
  else for (const r of rows) out.push(`| ${r.join(" | ")} |`);
  return out;
}

function mdText(e: ReportEntry): string {
  const text = e.heading ? `**${e.heading}**<br>${e.content}` : e.content;
  return text.replace(/\r?\n/g, "<br>");
}

function mdTags(e: ReportEntry, tagMap: ReadonlyMap<string, Tag>): string {
  const tags = existingTags(e, tagMap);
  return tags.length ? tags.map((t) => `\`${t.name}\``).join(" ") : "—";
}

export function buildReportMarkdown(m: ReportModel): string {
  const sections: [string, string[]][] = [
    [
      "## 1. 目标达成进度",
      mdTable(
        ["项目", "条目数", "平均进度", "状态", "概述"],
        m.tagProgress.map((t) => {
          const { average, level } = tagAverage(t);
          return [
            `\`${t.tagName}\``,
            `${t.count} 条`,
            `${average}%`,
            level.md,
            `${t.count} 条记录，平均进度 ${average}%`,
          ];
        }),
        "本周暂无标签数据",
      ),
    ],
    [
      "## 2. 本周核心产出",
      mdTable(
        ["#", "产出项", "项目标签", "进度", "优先级"],
        m.progressEntries.map((e, i) => [
          String(i + 1),
          mdText(e),
          mdTags(e, m.tagMap),
          `${e.progress}%`,
          e.important ? "🔴 重要" : "⚪ 普通",
        ]),
        "本周暂无进展记录",
      ),
    ],
    [
      "## 3. 风险与阻塞",
      mdTable(
        ["类型", "问题描述", "关联项目", "建议"],
        m.riskEntries.map((e) => [
          e.important ? "🔴 阻塞" : "⚠️ 风险",
          mdText(e),
          mdTags(e, m.tagMap),
          e.important ? "需立即处理" : "需持续关注",
        ]),
        "本周无风险项",
      ),
    ],
    [
      "## 4. 下周重点计划",
      mdTable(
        ["优先级", "计划事项", "关联项目", "截止日期"],
        m.planEntries.map((e) => [
          e.important ? "P0" : "P1",
          mdText(e),
          mdTags(e, m.tagMap),
          e.dueDate ? `截止: ${e.dueDate}` : "—",
        ]),
        "下周暂无计划",
      ),
    ],
  ];
  const head = `# 周报 · ${m.rangeLabel}\n${m.generatedOn} 生成\n\n`;
  return head + sections.map(([title, table]) => [title, ...table].join("\n") + "\n\n").join("\n");
}
