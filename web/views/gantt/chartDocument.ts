// The whole chart as a printable document of its own, written from the rows'
// layout rather than copied from the view: the view draws only the rows in
// sight, and drawing a thousand of them on screen held the page for seconds.
// The markup is the chart's own (its classes and the page's style rules), laid
// out unclipped at zoom 1, and is written a slice of rows at a time.
import {
  barLook,
  dayCells,
  GANTT_HEADER_HEIGHT,
  GANTT_LIST_WIDTH,
  monthRuns,
  orphanTasks,
  chartProject,
  layoutRows,
  shownProjects,
  todayIndex,
  todayLineLeft,
  type ChartLayout,
  type ChartRow,
  type ChartTask,
  type Range,
} from "./chart";
import { getGanttProjects, statusIcon } from "./records";
import { yieldToPage } from "../../shared/lib/export/pacing";
import { PRINTED_PAGE_SHARE } from "../../shared/lib/export/shellExport";
import { escapeHtml } from "../../shared/lib/html";
import { safeColor } from "../../shared/lib/safeValues";

// A printed page side is at most 14,400 points, 19,200 CSS pixels: a larger
// chart is printed scaled down to fit. Scaled, not zoomed: under a zoom WebKit
// keeps text at 9 px at least, which would grow every name on a large chart.
export const PRINT_MAX_SIDE = 19_200;
// Rows written between two turns of the page.
export const ROWS_PER_SLICE = 200;

export interface ChartPrint {
  html: string;
  width: number;
  height: number;
}

// The rows the view shows: the projects of its workspace (the toolbar's
// choice), each with its tasks unless collapsed, then the tasks of no stored project.
export function shownLayout(tasks: readonly ChartTask[], workspace: string): ChartLayout {
  const projects = getGanttProjects().map(chartProject);
  return layoutRows(shownProjects(projects, workspace), tasks, orphanTasks(tasks, projects));
}

const attr = (text: string) => escapeHtml(text).replace(/"/g, "&quot;");
const px = (n: number) => `${Math.round(n * 1000) / 1000}px`;

function listRow(row: ChartRow): string {
  if (row.kind === "project") {
    const p = row.project;
    const arrow = p.collapsed ? ' style="transform:rotate(-90deg)"' : "";
    return (
      `<div class="gantt-proj-row"><span class="gantt-arrow"${arrow}>▼</span>` +
      `<span class="gantt-swatch-sm" style="background:${safeColor(p.color)}"></span>` +
      `<span class="gantt-row-name gantt-proj-name">${escapeHtml(p.name)}</span>` +
      `<span class="gantt-row-count">${row.taskCount}</span></div>`
    );
  }
  if (row.kind === "orphans") {
    return (
      `<div class="gantt-proj-row gantt-orphans-row"><span class="gantt-orphans-cell"></span>` +
      `<span class="gantt-row-name gantt-orphans-name">其他任务</span>` +
      `<span class="gantt-row-count">${row.count}</span></div>`
    );
  }
  const t = row.task;
  return (
    `<div class="gantt-task-row"><span class="gantt-task-icon">${escapeHtml(statusIcon(t.status))}</span>` +
    `<span class="gantt-row-name gantt-task-name">${escapeHtml(t.name)}</span></div>`
  );
}

function barRow(row: ChartRow, range: Range, dayWidth: number, today: string): string {
  if (row.kind !== "task") return "";
  const t = row.task;
  const look = barLook(t, row.color, range.rangeStart, dayWidth, today);
  if (!look) return `<div class="gantt-bar-box" style="top:${px(row.y)}"></div>`;
  const cls = `gantt-bar${look.overdue ? " overdue" : ""}${look.complete ? " complete" : ""}`;
  return (
    `<div class="gantt-bar-box" style="top:${px(row.y)}"><div class="${cls}" style="left:${px(look.left)};` +
    `width:${px(look.width)};background:${look.background};border:${look.border}">` +
    `<div class="gantt-bar-fill" style="width:${look.fillPercent}%;background:${look.fill}"></div>` +
    `<div class="gantt-bar-label">${escapeHtml(statusIcon(t.status))} ${escapeHtml(t.name)}` +
    `<span class="gantt-bar-pct">${Math.round(t.progress)}%</span></div></div></div>`
  );
}

function dayStrip(range: Range, dayWidth: number, today: string): { head: string; columns: string } {
  const cells = dayCells(range, today);
  const months = monthRuns(cells)
    .map(
      (run, i) =>
        `<div class="gantt-month" style="left:${px(run.start * dayWidth)};width:${px(run.days * dayWidth)};` +
        `background:${i % 2 === 0 ? "var(--bg-card)" : "var(--bg-card-hover)"}">${escapeHtml(run.label)}</div>`,
    )
    .join("");
  const days = cells
    .map((c) => {
      const cls = `gantt-day${c.today ? " today" : ""}${c.weekend ? " weekend" : ""}${c.monthStart ? " month-start" : ""}`;
      const shift = c.monthStart ? 2 : 0;
      return (
        `<div class="${cls}" style="left:${px(c.index * dayWidth - shift)};width:${px(dayWidth + shift)}">` +
        `<span class="gantt-weekday">${c.weekday}</span><span>${c.day}</span></div>`
      );
    })
    .join("");
  const columns = cells
    .map(
      (c) =>
        `<div class="gantt-col${c.weekend ? " weekend" : ""}${c.monthStart ? " month-start" : ""}" ` +
        `style="left:${px(c.index * dayWidth)};width:${px(dayWidth)}"></div>`,
    )
    .join("");
  return { head: `<div class="gantt-month-band">${months}</div><div class="gantt-day-row">${days}</div>`, columns };
}

// The page's own style rules, which the chart's markup is drawn with.
export function pageStyleRules(): string {
  const rules: string[] = [];
  for (const sheet of Array.from(document.styleSheets)) {
    try {
      for (const rule of Array.from(sheet.cssRules)) rules.push(rule.cssText);
    } catch {
      // A sheet of another origin keeps its rules to itself.
    }
  }
  // A style element's text ends only at "</style", which no rule of the page's sheets holds.
  return rules.join("\n").replace(/<\/style/gi, "<\\/style");
}

// The chart of the given rows over the whole range, on one page of its size:
// every row, nothing clipped, no scrolling, and the page's theme on the root.
export async function chartPrint(
  layout: ChartLayout,
  range: Range,
  dayWidth: number,
  today: string,
  background: string,
  around: Element | null = null,
): Promise<ChartPrint> {
  const daysWidth = range.rangeDays * dayWidth;
  const width = GANTT_LIST_WIDTH + daysWidth;
  const { head, columns } = dayStrip(range, dayWidth, today);
  const list: string[] = [];
  const bars: string[] = [];
  for (let i = 0; i < layout.rows.length; i += ROWS_PER_SLICE) {
    for (const row of layout.rows.slice(i, i + ROWS_PER_SLICE)) {
      list.push(listRow(row));
      bars.push(barRow(row, range, dayWidth, today));
    }
    await yieldToPage();
  }
  const at = todayIndex(range, today);
  const todayLine =
    at === null
      ? ""
      : `<div class="gantt-today-line" style="left:${px(todayLineLeft(at, dayWidth))}">` +
        `<span class="gantt-today-mark">▼</span></div>`;
  const card =
    `<div class="card gantt-card"><div class="gantt-head"><div class="gantt-head-cell">任务</div>` +
    `<div class="gantt-strip"><div class="gantt-shift"><div class="gantt-zoom">` +
    `<div class="gantt-strip-inner" style="width:${px(daysWidth)}">${head}</div></div></div></div></div>` +
    `<div class="gantt-body-row"><div class="gantt-list"><div class="gantt-shift"><div class="gantt-zoom">` +
    `<div style="min-height:${px(layout.contentHeight)}">${list.join("")}</div></div></div></div>` +
    `<div class="gantt-timeline"><div class="gantt-zoom">` +
    `<div class="gantt-canvas" style="width:${px(daysWidth)};height:${px(layout.contentHeight)}">` +
    `${columns}${bars.join("")}${todayLine}</div></div></div></div></div>`;
  await yieldToPage();

  // The height follows from the layout: the header band and the rows' own
  // height, as the card is sized on screen while unclipped.
  const height = Math.ceil(cardHeightWithoutRows(range, dayWidth, today) + layout.contentHeight);
  const zoom = Math.min(1, PRINT_MAX_SIDE / width, ((PRINT_MAX_SIDE - 3) * PRINTED_PAGE_SHARE) / height);
  const pageWidth = Math.max(1, Math.floor(width * zoom));
  const pageHeight = Math.max(1, Math.ceil(height * zoom));
  const theme = document.documentElement.getAttribute("data-theme");
  // The page is the chart's width (WebKit widens its layout to the card's) and
  // taller by the share it cuts pages short by; the body holds exactly the card.
  const page =
    `html,body{margin:0;padding:0;background:${background};-webkit-print-color-adjust:exact}` +
    `body{width:${pageWidth}px;height:${pageHeight}px;overflow:hidden;${inheritedText(around)}}` +
    `.gantt-card{transform:scale(${zoom});transform-origin:0 0;margin:0!important;opacity:1!important;animation:none!important;overflow:visible;` +
    `max-height:none;display:block;flex:none;height:auto;width:${width}px}` +
    `.gantt-zoom{zoom:1}.gantt-shift{transform:none}` +
    `.gantt-body-row{overflow:visible;flex:none;height:auto}.gantt-list{overflow:visible;height:auto}` +
    `.gantt-timeline{overflow:visible;height:auto;max-height:none;flex:none;width:${daysWidth}px}` +
    `.gantt-strip{overflow:visible;flex:none;width:${daysWidth}px}`;
  const html =
    `<!DOCTYPE html><html${theme ? ` data-theme="${attr(theme.replace(/[^a-z0-9-]/gi, ""))}"` : ""}>` +
    `<head><meta charset="utf-8"><style>${pageStyleRules()}</style><style>${page}</style></head>` +
    `<body>${card}</body></html>`;
  // The paper's sides are whole points, rounded: a page two pixels taller
  // keeps the body on the one page.
  return { html, width: pageWidth, height: Math.ceil(pageHeight / PRINTED_PAGE_SHARE) + 2 };
}

// The text style the chart takes from what holds it on screen, which the
// printed body stands in for.
function inheritedText(el: Element | null): string {
  if (!el) return "";
  const cs = getComputedStyle(el);
  const out: string[] = [];
  for (const prop of ["font-size", "line-height", "font-weight", "letter-spacing", "color"]) {
    const value = cs.getPropertyValue(prop).trim();
    // Computed values of these are lengths, numbers, keywords and colours.
    if (/^[\w.%#(), -]+$/.test(value)) out.push(`${prop}:${value}`);
  }
  return out.join(";");
}

// The card's height without its rows: the header band and the card's border,
// read from the page's rules on a probe that holds one day of the strip.
function cardHeightWithoutRows(range: Range, dayWidth: number, today: string): number {
  const { head } = dayStrip({ rangeStart: range.rangeStart, rangeDays: 1 }, dayWidth, today);
  const host = document.createElement("div");
  host.style.cssText = "position:fixed;left:-99999px;top:0;visibility:hidden;contain:strict;width:800px;height:400px";
  host.innerHTML =
    '<div class="card gantt-card" style="display:block;height:auto;max-height:none;animation:none">' +
    '<div class="gantt-head"><div class="gantt-head-cell">任务</div><div class="gantt-strip"><div class="gantt-shift">' +
    `<div class="gantt-zoom" style="zoom:1"><div class="gantt-strip-inner">${head}</div></div></div></div></div></div>`;
  document.body.appendChild(host);
  try {
    const height = (host.firstElementChild as HTMLElement).offsetHeight;
    return Number.isFinite(height) && height > 0 ? height : GANTT_HEADER_HEIGHT + 2;
  } finally {
    host.remove();
  }
}
