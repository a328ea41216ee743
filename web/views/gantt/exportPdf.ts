// The chart as a one-page PDF: the whole plan, from the earliest task start to
// the latest task end, is laid out unclipped, drawn into a canvas and put on a
// page of the image's own size.
import { dayDiff, GANTT_LIST_WIDTH, MAX_RANGE_DAYS, taskBounds, type ChartTask, type Range } from "./chart";
import { saveFile, type SavedFile } from "../../shared/lib/exportFile";
import { safeText } from "../../shared/lib/safeValues";

export const GANTT_PDF_NAME = "甘特图.pdf";
export const PIXEL_RATIO = 3;
export const DEFAULT_EXPORT_BACKGROUND = "#0f172a";

// jsPDF's "px" is 4/3 of a point and it cuts a page side at 14,400 points, so
// a side of more than 10,800 units would lose part of the chart.
export const PDF_MAX_SIDE = 10_800;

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

export function exportBackground(): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue("--bg-root").trim();
  return value || DEFAULT_EXPORT_BACKGROUND;
}

// Inline style values set for the capture, each put back afterwards as it was.
class StyleStash {
  private saved: [HTMLElement, string, string, string][] = [];

  set(el: HTMLElement | null, prop: string, value: string, important = false): void {
    if (!el) return;
    this.saved.push([el, prop, el.style.getPropertyValue(prop), el.style.getPropertyPriority(prop)]);
    el.style.setProperty(prop, value, important ? "important" : "");
  }

  restore(): void {
    for (const [el, prop, value, priority] of this.saved.reverse()) {
      if (value) el.style.setProperty(prop, value, priority);
      else el.style.removeProperty(prop);
    }
    this.saved = [];
  }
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
  // Read after the export's range has been drawn.
  elements: () => ChartElements;
}

const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

// Where the PDF went, or null when there was nothing to export; a failure is
// logged and thrown once the view is given back.
export async function exportGanttPdf(req: ExportRequest): Promise<SavedFile | null> {
  if (!req.elements().card) return null;
  const range = exportRange(req.tasks, req.today);
  if (!range) return null;
  const remembered = req.range;
  const stash = new StyleStash();
  let card: HTMLElement | null = null;
  let file: Blob | null = null;
  let failure: unknown = null;
  try {
    req.setRange(range);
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
      const [{ toCanvas }, { jsPDF }] = await Promise.all([import("html-to-image"), import("jspdf")]);
      const canvas = await toCanvas(card, {
        backgroundColor: exportBackground(),
        pixelRatio: PIXEL_RATIO,
        style: { opacity: "1" },
      });
      const { orientation, w, h } = pdfPlacement(canvas.width, canvas.height);
      const pdf = new jsPDF({ orientation, unit: "px", format: [w, h] });
      pdf.addImage(canvas.toDataURL("image/png"), "PNG", 0, 0, w, h, "gantt", "FAST");
      file = pdf.output("blob");
    } catch (e) {
      console.error("Gantt PDF export failed:", e);
      failure = e;
    }
  } finally {
    stash.restore();
    if (card) card.style.opacity = "1";
    req.setRange(remembered);
  }
  if (failure) throw failure instanceof Error ? failure : new Error(safeText(failure));
  return file ? saveFile(file, GANTT_PDF_NAME) : null;
}
