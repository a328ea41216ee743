// The chart as a one-page PDF: the whole plan, from the earliest task start to
// the latest task end, unclipped. In the shell the chart's rows are written as
// a document of their own, which WebKit prints on one page of the chart's
// size; the view on screen is left as it is. Elsewhere the view's chart is
// laid out whole, taken as a vector picture and put on a page of the image's
// own size, drawn a strip at a time so that no canvas holds the whole image
// and the page keeps answering.
import { dayDiff, GANTT_LIST_WIDTH, MAX_RANGE_DAYS, taskBounds, type ChartTask, type Range } from "./chart";
import type { ExportProgress } from "../../shared/lib/export/pacing";
import { elementPicture, type ReportPicture } from "../../shared/lib/export/reportPicture";
import { saveFile, type SavedFile } from "../../shared/lib/export/saveFile";
import { prepareShellExports, shellDrawsExports, shellPdf } from "../../shared/lib/export/shellExport";
import { jpegStrips, prepareExportWorkers } from "../../shared/lib/export/strips";
import { StyleStash } from "../../shared/lib/export/styleStash";
import { safeText } from "../../shared/lib/safeValues";
import { chartPrint, shownLayout } from "./chartDocument";

export const GANTT_PDF_NAME = "甘特图.pdf";
export const PIXEL_RATIO = 3;
export const DEFAULT_EXPORT_BACKGROUND = "#0f172a";

// jsPDF's "px" is 4/3 of a point and it cuts a page side at 14,400 points, so
// a side of more than 10,800 units would lose part of the chart.
export const PDF_MAX_SIDE = 10_800;
// The image's longer side at most, as a canvas of the whole chart would be held.
export const IMAGE_MAX_SIDE = 16_384;
// Pixels of the image drawn and compressed at a time.
export const STRIP_PIXELS = 2 * 1024 * 1024;
// Each strip but the last reaches this many pixels into the next, which is
// drawn over it: strips that only touch can show a hairline in some viewers.
export const STRIP_OVERLAP = 2;

// What the chart's elements need of their computed style to look the same in
// the picture.
const SIDES = ["top", "right", "bottom", "left"];
const CORNERS = ["top-left", "top-right", "bottom-left", "bottom-right"];
export const CHART_STYLE_PROPERTIES: readonly string[] = [
  "display",
  "position",
  ...SIDES,
  "z-index",
  "box-sizing",
  "float",
  "width",
  "height",
  "min-width",
  "min-height",
  "max-width",
  "max-height",
  ...SIDES.flatMap((s) => [
    `margin-${s}`,
    `padding-${s}`,
    `border-${s}-width`,
    `border-${s}-style`,
    `border-${s}-color`,
  ]),
  ...CORNERS.map((c) => `border-${c}-radius`),
  "overflow-x",
  "overflow-y",
  "text-overflow",
  "white-space",
  "word-break",
  "overflow-wrap",
  "flex-direction",
  "flex-wrap",
  "flex-grow",
  "flex-shrink",
  "flex-basis",
  "align-items",
  "align-self",
  "justify-content",
  "row-gap",
  "column-gap",
  "order",
  "grid-template-columns",
  "grid-template-rows",
  "grid-column-start",
  "grid-column-end",
  "grid-row-start",
  "grid-row-end",
  "background-color",
  "background-image",
  "background-size",
  "background-position",
  "background-repeat",
  "background-clip",
  "color",
  "opacity",
  "visibility",
  "box-shadow",
  "transform",
  "transform-origin",
  "filter",
  "font-family",
  "font-size",
  "font-weight",
  "font-style",
  "font-variant-numeric",
  "line-height",
  "letter-spacing",
  "text-align",
  "text-transform",
  "text-decoration-line",
  "text-decoration-color",
  "vertical-align",
  "fill",
  "stroke",
  "stroke-width",
];

export interface PdfPlacement {
  orientation: "landscape" | "portrait";
  w: number;
  h: number;
}

export function pdfPlacement(canvasWidth: number, canvasHeight: number): PdfPlacement {
  const f = Math.min(1, PDF_MAX_SIDE / Math.max(canvasWidth, canvasHeight, 1));
  const w = Math.round(canvasWidth * f);
  const h = Math.round(canvasHeight * f);
  return { orientation: w >= h ? "landscape" : "portrait", w, h };
}

// Every day of every task (all workspaces, tasks without a project too); null
// when no task has a date.
export function exportRange(tasks: readonly ChartTask[], today: string): Range | null {
  if (!tasks.some((t) => t.start !== null)) return null;
  const { earliest, latest } = taskBounds(tasks, today);
  return { rangeStart: earliest, rangeDays: Math.min(dayDiff(earliest, latest) + 1, MAX_RANGE_DAYS) };
}

// The image's size for a chart of the given size: three pixels a layout
// pixel, shrunk in proportion when the longer side would pass the limit.
export function imageSize(width: number, height: number): { width: number; height: number; scale: number } {
  let scale = PIXEL_RATIO;
  const longer = Math.max(width, height, 1) * scale;
  if (longer > IMAGE_MAX_SIDE) scale *= IMAGE_MAX_SIDE / longer;
  return { width: Math.round(width * scale), height: Math.round(height * scale), scale };
}

// The strips of an image `height` pixels tall, `rows` at a time: where each
// starts and how many rows it draws, overlap included.
export function strips(height: number, rows: number): { y: number; rows: number }[] {
  const out: { y: number; rows: number }[] = [];
  for (let y = 0; y < height; y += rows) out.push({ y, rows: Math.min(rows + STRIP_OVERLAP, height - y) });
  return out;
}

// The picture on one page of the image's proportions, a strip of JPEG at a time.
async function pictureToPage(pic: ReportPicture, background: string, onProgress?: ExportProgress): Promise<Blob> {
  const { jsPDF } = await import("jspdf");
  const size = imageSize(pic.width, pic.height);
  const { orientation, w, h } = pdfPlacement(size.width, size.height);
  const f = w / size.width;
  const pdf = new jsPDF({ orientation, unit: "px", format: [w, h] });
  const list = strips(size.height, Math.max(1, Math.floor(STRIP_PIXELS / size.width)));
  await jpegStrips(
    pic,
    list.map((strip) => ({ top: strip.y / size.scale, height: strip.rows / size.scale })),
    { scale: size.scale, background },
    (i, jpeg, pixels) => pdf.addImage(jpeg, "JPEG", 0, list[i].y * f, w, pixels.height * f, `gantt-${i}`, "NONE"),
    onProgress,
  );
  return pdf.output("blob");
}

export function exportBackground(): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue("--bg-root").trim();
  return value || DEFAULT_EXPORT_BACKGROUND;
}

export interface ChartElements {
  page: HTMLElement | null;
  card: HTMLElement | null;
  bodyRow: HTMLElement | null;
  list: HTMLElement | null;
  body: HTMLElement | null;
  strip: HTMLElement | null;
  zooms: readonly (HTMLElement | null)[];
  // The shifts by which the strip and the list follow the chart body's scrolling.
  shifts: readonly (HTMLElement | null)[];
}

export interface ExportRequest {
  tasks: readonly ChartTask[];
  today: string;
  range: Range;
  dayWidth: number;
  setRange: (range: Range) => void;
  // Draws every row, not only those in view, for the capture; set with the
  // range, so that the chart is drawn whole once.
  drawAllRows?: (all: boolean) => void;
  // Read after the export's range has been drawn.
  elements: () => ChartElements;
  onProgress?: ExportProgress;
}

const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

// Where the PDF went, or null when there was nothing to export; a failure is
// logged and thrown once the view is given back.
export async function exportGanttPdf(req: ExportRequest): Promise<SavedFile | null> {
  if (!req.elements().card) return null;
  const range = exportRange(req.tasks, req.today);
  if (!range) return null;
  if (shellDrawsExports) return shellChartPdf(req, range);
  // The workers that encode the strips start while the chart is taken.
  prepareExportWorkers();
  const remembered = req.range;
  const stash = new StyleStash();
  let card: HTMLElement | null = null;
  let picture: ReportPicture | null = null;
  let file: Blob | null = null;
  let failure: unknown = null;
  const background = exportBackground();
  try {
    req.setRange(range);
    req.drawAllRows?.(true);
    await nextFrame();
    await nextFrame();
    await sleep(120);

    const el = req.elements();
    card = el.card;
    if (!card) return null;
    const daysWidth = range.rangeDays * req.dayWidth;
    const W = GANTT_LIST_WIDTH + daysWidth;
    stash.set(el.page, "overflow", "visible");
    stash.set(el.page, "max-width", "none");
    stash.set(el.page, "width", `${W + 32}px`);
    stash.set(card, "overflow", "visible");
    stash.set(card, "max-height", "none");
    stash.set(card, "display", "block");
    // The card is sized to its rows, not to the window.
    stash.set(card, "flex", "none");
    stash.set(card, "height", "auto");
    stash.set(card, "width", `${W}px`);
    for (const z of el.zooms) stash.set(z, "zoom", "1");
    for (const shift of el.shifts) stash.set(shift, "transform", "none");
    stash.set(el.bodyRow, "overflow", "visible");
    stash.set(el.bodyRow, "flex", "none");
    stash.set(el.bodyRow, "height", "auto");
    stash.set(el.list, "overflow", "visible");
    stash.set(el.list, "height", "auto");
    stash.set(el.body, "overflow", "visible");
    stash.set(el.body, "height", "auto");
    stash.set(el.body, "max-height", "none");
    stash.set(el.body, "width", `${daysWidth}px`);
    stash.set(el.body, "flex", "none");
    stash.set(el.strip, "overflow", "visible");
    stash.set(el.strip, "width", `${daysWidth}px`);
    stash.set(el.strip, "flex", "none");
    // The page's entrance animation holds the card's opacity; only an important value beats it.
    stash.set(card, "opacity", "0", true);
    await nextFrame();
    await sleep(200);

    try {
      picture = await elementPicture(card, background, CHART_STYLE_PROPERTIES);
    } catch (e) {
      console.error("Gantt PDF export failed:", e);
      failure = e;
    }
  } finally {
    stash.restore();
    if (card) card.style.opacity = "1";
    req.setRange(remembered);
    req.drawAllRows?.(false);
  }
  // The picture is the chart's own copy: the view is given back before the pages are drawn.
  if (picture) {
    try {
      file = await pictureToPage(picture, background, req.onProgress);
    } catch (e) {
      console.error("Gantt PDF export failed:", e);
      failure = e;
    }
  }
  if (failure) throw failure instanceof Error ? failure : new Error(safeText(failure));
  return file ? saveFile(file, GANTT_PDF_NAME) : null;
}

// The workspace the view's toolbar shows; all of them when it shows none.
function shownWorkspace(page: HTMLElement | null): string {
  const select = page?.querySelector<HTMLSelectElement>("select.gantt-ws-select");
  return select?.value ?? "";
}

async function shellChartPdf(req: ExportRequest, range: Range): Promise<SavedFile | null> {
  prepareShellExports();
  try {
    const el = req.elements();
    const layout = shownLayout(req.tasks, shownWorkspace(el.page));
    const around = el.card?.parentElement ?? null;
    const doc = await chartPrint(layout, range, req.dayWidth, req.today, exportBackground(), around);
    return await shellPdf(doc.html, GANTT_PDF_NAME, doc);
  } catch (e) {
    console.error("Gantt PDF export failed:", e);
    throw e instanceof Error ? e : new Error(safeText(e));
  }
}
