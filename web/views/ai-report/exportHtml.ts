// The AI report as a self-contained HTML document for the export dialog, styled
// inline so that a word processor keeps its look. Every text from the answer, the
// user's edits or the records is escaped; colours are checked before they are written.
import type { DateRange, ReportData, Tag } from "../../store/types";
import { clampProgress } from "../../store/recordRepair";
import { escapeHtml } from "../../shared/lib/html";
import { safeColor } from "../../shared/lib/safeValues";
import type { ReportTemplate } from "../../shared/lib/reportTemplates";
import { editedText, type AiEdits } from "./editContext";
import { readModules, type AiReport, type ProjectBoard } from "./modules";
import {
  boardProgressColor,
  decisionsText,
  formatRangeLabel,
  plansExportText,
  projectBoardsFromTags,
  risksText,
  standardSections,
  type EditKey,
} from "./sections";

// Element content and attribute values alike.
export function escapeText(text: unknown): string {
  return escapeHtml(text).replace(/"/g, "&quot;");
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const count = (v: unknown) => (Array.isArray(v) ? v.length : 0);

function section(title: string, body: string, accent: string): string {
  return (
    '\n      <div style="margin-bottom:24px">' +
    `\n        <h3 style="${titleStyle(accent)}">${escapeText(title)}</h3>` +
    `\n        <div style="font-size:14px;line-height:1.8;color:#333;white-space:pre-wrap">${escapeText(body)}</div>` +
    "\n      </div>"
  );
}

function titleStyle(accent: string): string {
  return `color:${accent};font-size:16px;margin:0 0 10px;border-left:3px solid ${accent};padding-left:10px`;
}

interface Tile {
  value: string;
  label: string;
  color: string;
}

function tileRow(tiles: Tile[], marginBottom: string): string {
  const cells = tiles
    .map(
      (t) =>
        `\n        <td style="width:33.33%;text-align:center;padding:20px 12px;background:${t.color}0d;border:1px solid ${t.color}33;border-radius:12px">` +
        `<div style="font-size:32px;font-weight:800;color:${t.color}">${escapeText(t.value)}</div>` +
        `<div style="font-size:11px;color:#999;margin-top:4px">${escapeText(t.label)}</div></td>`,
    )
    .join("");
  return `<table style="width:100%;table-layout:fixed;border-collapse:separate;border-spacing:8px;margin-bottom:${marginBottom}"><tr>${cells}\n      </tr>\n      </table>`;
}

const CELL = "padding:6px 8px;border:1px solid #ddd";
// Texts from the answer wrap inside their cells: one long text must not push the other columns off the page.
const TEXT_CELL = `${CELL};overflow-wrap:anywhere`;

function boardTable(boards: ProjectBoard[], accent: string): string {
  const head =
    '<tr style="background:#f3f4f6">' +
    `<th style="${CELL};text-align:left">项目</th>` +
    `<th style="${CELL};text-align:left">进展概述</th>` +
    `<th style="${CELL}">进度</th>` +
    `<th style="${CELL}">状态</th>` +
    `<th style="${CELL}">里程碑</th>` +
    "</tr>";
  const rows = boards
    .map((b) => {
      const colour = safeColor(b.color);
      const progress = clampProgress(b.progress);
      return (
        "<tr>" +
        `<td style="${TEXT_CELL}"><span style="background:${colour}18;color:${colour};padding:2px 8px;border-radius:10px;font-weight:600">${escapeText(b.tagName)}</span></td>` +
        `<td style="${TEXT_CELL}">${escapeText(b.summary)}</td>` +
        `<td style="${CELL};color:${boardProgressColor(progress, "export")};white-space:nowrap">${progress}%</td>` +
        `<td style="${TEXT_CELL}">${escapeText(b.status)}</td>` +
        `<td style="${TEXT_CELL}">${escapeText(b.milestone)}</td>` +
        "</tr>"
      );
    })
    .join("");
  return (
    `<h3 style="${titleStyle(accent)}">项目看板</h3>` +
    `\n        <table style="width:100%;border-collapse:collapse;font-size:13px;margin-bottom:24px">${head}${rows}</table>`
  );
}

export function buildAiReportHtml(
  report: AiReport | null | undefined,
  template: ReportTemplate,
  templateId: string,
  range: DateRange,
  edits: AiEdits,
  data: ReportData,
  tagMap: ReadonlyMap<string, Tag>,
): string {
  if (!report) return "";
  const accent = safeColor(template.exportStyles?.primaryColor, "#4C7CF3");
  const m = readModules(report);
  const text = (key: EditKey, fallback: string) => editedText(edits, key, fallback);
  const stats = data.stats;
  const blocks: string[] = [];

  if (templateId === "brief") {
    blocks.push(
      tileRow(
        [
          { value: `${num(stats?.overallProgress)}%`, label: "完成率", color: "#10b981" },
          { value: String(count(data.progressEntries)), label: "进展项", color: "#6366f1" },
          { value: String(num(stats?.riskCount)), label: "风险项", color: "#ef4444" },
        ],
        "16px",
      ),
    );
    if (m.unifiedSummary) blocks.push(section("本周核心", text("unified", m.unifiedSummary), accent));
    if (m.riskAlerts.length) blocks.push(section("⚠️ 关注", m.riskAlerts.map((a) => `• ${a}`).join("\n"), accent));
  } else if (templateId === "project") {
    const boards = m.projectBoards && m.projectBoards.length ? m.projectBoards : projectBoardsFromTags(data, tagMap);
    if (m.overview) blocks.push(section("项目总览", text("overview", m.overview), accent));
    if (boards.length) blocks.push(boardTable(boards, accent));
    if (m.risks) blocks.push(section("风险与阻塞", text("risks", risksText(m.risks)), accent));
    if (m.plans) blocks.push(section("下周里程碑", text("plans", plansExportText(m.plans)), accent));
  } else if (templateId === "executive") {
    if (m.bottomLine) {
      blocks.push(
        `<div style="background:${accent}0d;border:1px solid ${accent}33;border-radius:12px;padding:20px;margin-bottom:24px">` +
          `<div style="font-size:18px;font-weight:700;color:${accent};margin:0 0 4px">💬 核心结论</div>` +
          `<p style="font-size:15px;line-height:1.8;color:#333;margin:0">${escapeText(text("bottomLine", m.bottomLine))}</p></div>`,
      );
    }
    if (m.decisions.length) {
      const lines = text("decisions", decisionsText(m))
        .split("\n")
        .map((l) => `<p style="margin:0 0 4px;font-size:14px">${escapeText(l)}</p>`)
        .join("");
      blocks.push(
        '<div style="background:#fef3c7;border:1px solid #f59e0b44;border-radius:12px;padding:20px;margin-bottom:24px">' +
          '<div style="font-size:16px;font-weight:700;color:#d97706;margin:0 0 8px">⚠️ 需要决策/协调</div>' +
          `${lines}</div>`,
      );
    }
    if (m.overview) blocks.push(section("关键成果", text("overview", m.overview), accent));
    if (m.risks) blocks.push(section("重大风险", text("risks", m.risks.summary), accent));
    blocks.push(
      tileRow(
        [
          { value: `${num(stats?.overallProgress)}%`, label: "完成率", color: "#10b981" },
          { value: String(num(stats?.riskCount)), label: "风险", color: "#ef4444" },
          { value: String(count(data.planEntries)), label: "下周计划", color: "#8b5cf6" },
        ],
        "20px",
      ),
    );
    if (m.plans) blocks.push(section("下周重点", text("plans", plansExportText(m.plans)), accent));
  } else {
    for (const s of standardSections(m, data, template, "export"))
      blocks.push(section(s.title, text(s.key, s.content), accent));
  }

  return (
    '<!DOCTYPE html><html><head><meta charset="utf-8"><title>周报</title>\n' +
    '<style>body{font-family:"Microsoft YaHei",sans-serif;max-width:800px;margin:0 auto;padding:40px 60px}</style></head>\n<body>' +
    `<h1 style="color:${accent};font-size:22px;margin:0 0 6px;font-weight:400">${escapeText(template.name)}</h1>\n` +
    `<p style="color:#999;font-size:12px;margin:0 0 30px">${escapeText(formatRangeLabel(range.start, range.end))}</p>\n` +
    blocks.join("") +
    "</body></html>"
  );
}
