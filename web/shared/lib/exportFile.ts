// The export formats of a finished report: a Word-readable HTML document, A4 PDF
// pages and a portrait PNG drawn from the rendered HTML, and browser downloads.
import type { ReportTemplate } from "./reportTemplates";
import { escapeHtml } from "./html";
import { inDesktopShell, listen } from "../../store/bridge";
import "./exportCanvas.css";
import { PngWriter } from "./pngEncoding";
import { StripEncoder } from "./stripEncoder";

export const DEFAULT_ACCENT = "#4C7CF3";
export const PDF_LAYOUT_WIDTH = 794; // A4 at 96 px per inch
export const PNG_LAYOUT_WIDTH = 1080;

export function reportFileStem(rangeLabel: string): string {
  return `周报_${rangeLabel.replace(/\s*~\s*/g, "-")}`;
}

export function buildWordDocument(
  htmlContent: string,
  rangeLabel: string,
  generatedOn: string,
  template?: ReportTemplate,
): string {
  const p = template?.exportStyles.primaryColor ?? DEFAULT_ACCENT;
  const title = template?.name ?? "周报";
  return [
    "<!DOCTYPE html>",
    '<html xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:w="urn:schemas-microsoft-com:office:word" xmlns="http://www.w3.org/TR/REC-html40">',
    "<head>",
    '<meta charset="utf-8">',
    "<!--[if gte mso 9]><xml><w:WordDocument><w:View>Print</w:View></w:WordDocument></xml><![endif]-->",
    "<style>",
    "  @page { size: A4; margin: 2cm; }",
    "  body { font-family: 'Microsoft YaHei','PingFang SC',sans-serif; color: #1e293b; line-height: 1.8; font-size: 14px; }",
    `  h1 { color: ${p}; font-size: 22px; margin-bottom: 4px; }`,
    `  h3 { color: ${p}; font-size: 16px; margin: 20px 0 10px; border-left: 3px solid ${p}; padding-left: 10px; }`,
    "  table { width: 100%; border-collapse: collapse; margin-bottom: 20px; table-layout: fixed; }",
    "  th, td { padding: 8px 10px; border: 1px solid #d4d4d8; font-size: 13px; text-align: left; word-wrap: break-word; }",
    `  th { background: ${p}15; font-weight: 700; }`,
    "</style>",
    "</head>",
    "<body>",
    `<h1>${escapeHtml(title)}  ${escapeHtml(rangeLabel)}</h1>`,
    `<p style="color:#999;font-size:12px;margin-bottom:24px">${escapeHtml(generatedOn)} 生成</p>`,
    htmlContent,
    "</body>",
    "</html>",
  ].join("\n");
}

export function wordBlob(documentText: string): Blob {
  return new Blob(["\uFEFF", documentText], { type: "application/msword;charset=utf-8" });
}

// The object URL is released a while after the click: a webview may start
// reading a blob download only after the click has returned.
export function downloadBlob(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = fileName;
  a.style.display = "none";
  document.body.appendChild(a);
  try {
    a.click();
  } finally {
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  }
}

// Where a saved file went. Inside the shell it says so when the file has
// landed in the download folder: its name there (a taken name gets a number)
// and the folder; elsewhere only the name is known.
export interface SavedFile {
  name: string;
  folder: string | null;
}

// The shell's event for each download of the pages, when it has landed or failed.
export const DOWNLOAD_EVENT = "download-finished";
export interface DownloadLanded {
  suggested: string;
  name: string;
  folder: string;
  error?: string;
}
export const LANDING_WAIT_MS = 15_000;

export async function saveFile(blob: Blob, fileName: string): Promise<SavedFile> {
  if (!inDesktopShell) {
    downloadBlob(blob, fileName);
    return { name: fileName, folder: null };
  }
  let land: (f: SavedFile) => void = () => {};
  let fail: (e: Error) => void = () => {};
  const landed = new Promise<SavedFile>((ok, no) => {
    land = ok;
    fail = no;
  });
  // The click does not wait for the subscription, and the answer never waits
  // longer than the landing time: a shell that is slow to subscribe or says
  // nothing still has the file saved, in its download folder.
  const subscribed = listen<DownloadLanded>(DOWNLOAD_EVENT, (e) => {
    const p = e.payload;
    if (!p || p.suggested !== fileName) return;
    if (p.error) fail(new Error(`保存失败：${p.error}`));
    else land({ name: p.name || fileName, folder: p.folder || null });
  });
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    downloadBlob(blob, fileName);
    const quiet = new Promise<SavedFile>((ok) => {
      timer = setTimeout(() => ok({ name: fileName, folder: null }), LANDING_WAIT_MS);
    });
    return await Promise.race([landed, quiet]);
  } finally {
    clearTimeout(timer);
    void subscribed.then((stop) => stop());
  }
}

// The confirmation of a saved export: what, under which name, in which folder.
export function savedText(what: string, file: SavedFile): string {
  return file.folder ? `${what} 已下载到本地：${file.name}，位于 ${file.folder}` : `${what} 已下载到本地：${file.name}`;
}

const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
// Gives the page a turn between two pieces of an export, so it keeps answering.
export const yieldToPage = (): Promise<void> =>
  new Promise<void>((r) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => r();
    ch.port2.postMessage(0);
  });

export const RENDER_TIMEOUT_MS = 90_000;
export const EXPORT_SCALE = 2;
// Rows of the image drawn and compressed at a time for the PNG export.
export const PNG_STRIP_ROWS = 512;
export const JPEG_QUALITY = 0.92;

// Tells how far an export has come: `done` of `total` pages or strips.
export type ExportProgress = (done: number, total: number) => void;

function withTimeout<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error("生成超时")), ms);
  });
  return Promise.race([work, late]).finally(() => clearTimeout(timer));
}

// The laid-out report as one vector image, and the box of its body in it.
export interface ReportPicture {
  image: HTMLImageElement;
  left: number;
  top: number;
  width: number;
  height: number;
  // Where the last thing drawn ends, from the body's top; below it only the
  // body's own padding and background.
  contentHeight?: number;
}

// Room below the content for what it draws outside its box (a shadow).
const CONTENT_OVERHANG = 16;

// The A4 pages of a picture `height` tall, a `slice` each: a last page that
// would show nothing but the body's bottom padding is left out.
export function pdfPageCount(height: number, contentHeight: number, slice: number): number {
  const end = Math.min(height, contentHeight + CONTENT_OVERHANG);
  // A remainder of less than a pixel makes no page of its own.
  return Math.max(1, Math.ceil((end - 0.5) / slice));
}

// Whether an element draws anything of its own: a background, a border, a
// shadow, text of its own or replaced content.
function drawsItself(el: Element, view: Window): boolean {
  if (/^(img|svg|canvas|video|iframe|hr|input|textarea|select|button|object|embed)$/i.test(el.localName)) return true;
  for (const n of Array.from(el.childNodes)) if (n.nodeType === 3 && n.textContent?.trim()) return true;
  const cs = view.getComputedStyle(el);
  const c = parseColor(cs.backgroundColor);
  return (
    (c !== null && c[3] > 0) ||
    cs.backgroundImage !== "none" ||
    cs.boxShadow !== "none" ||
    ["top", "right", "bottom", "left"].some(
      (side) =>
        cs.getPropertyValue(`border-${side}-style`) !== "none" &&
        parseFloat(cs.getPropertyValue(`border-${side}-width`)) > 0,
    )
  );
}

// The lowest edge of what the body's content draws: a box that draws itself
// counts whole, with what overflows it, one that does not counts by what it
// holds. Text of the body's own counts as reaching its end.
function contentBottom(el: Element, view: Window): number {
  if (el === el.ownerDocument.body && Array.from(el.childNodes).some((n) => n.nodeType === 3 && n.textContent?.trim()))
    return Infinity;
  let bottom = -Infinity;
  for (const child of Array.from(el.children)) {
    const box = child.getBoundingClientRect();
    if (box.height <= 0 && box.width <= 0) continue;
    const end = drawsItself(child, view)
      ? Math.max(box.bottom, box.top + child.scrollHeight)
      : contentBottom(child, view);
    bottom = Math.max(bottom, end);
  }
  return bottom;
}

// Lays the report out in an off-screen frame of the given width and turns the
// laid-out document into an SVG image, which the webview draws itself: each
// page or strip is then a cheap draw of part of that image, so no canvas grows
// with the report and the page keeps answering between pieces. The frame
// shares the page's policy, so no inline script of the report would run;
// record texts arrive escaped.
export function layoutReport(htmlContent: string, width: number, settleMs: number): Promise<ReportPicture> {
  const frame = document.createElement("iframe");
  frame.setAttribute("aria-hidden", "true");
  frame.tabIndex = -1;
  // A frame one pixel high: a fragment without a doctype lays out in quirks
  // mode, where the body is at least as tall as the frame.
  frame.style.cssText = `position:fixed;left:-9999px;top:0;width:${width}px;height:1px;border:0`;
  document.body.appendChild(frame);
  return withTimeout(pictureOf(frame, htmlContent, width, settleMs), RENDER_TIMEOUT_MS).finally(() => frame.remove());
}

async function pictureOf(
  frame: HTMLIFrameElement,
  htmlContent: string,
  width: number,
  settleMs: number,
): Promise<ReportPicture> {
  const doc = frame.contentDocument;
  if (!doc) throw new Error("export frame has no document");
  doc.open();
  doc.write(htmlContent);
  doc.close();
  // The one-pixel frame would show a scroll bar (WebKitGTK's take room), which
  // the picture has not: lay both out at the full width.
  doc.documentElement.style.overflow = "hidden";
  await doc.fonts?.ready;
  const body = doc.body;
  if (!body) throw new Error("report has no body");
  void body.offsetHeight;
  await nextFrame();
  await sleep(settleMs);
  const height = body.scrollHeight;
  if (height <= 0) throw new Error("the report rendered empty");
  const box = body.getBoundingClientRect();
  const root = doc.documentElement;
  const pageHeight = Math.max(root.scrollHeight, Math.ceil(box.top + height));
  // The Word namespaces of the report's root would put its elements outside XHTML.
  const copy = root.cloneNode(true) as HTMLElement;
  opaqueBorders(root, copy, "#ffffff");
  for (const name of copy.getAttributeNames())
    if (name === "xmlns" || name.startsWith("xmlns:")) copy.removeAttribute(name);
  const image = await svgImage(new XMLSerializer().serializeToString(copy), width, pageHeight);
  const view = doc.defaultView;
  const end = view ? contentBottom(body, view) : Infinity;
  const contentHeight = end === -Infinity || end === Infinity ? height : Math.max(0, end - box.top);
  return { image, left: 0, top: box.top, width, height, contentHeight };
}

// An HTML document's markup as an SVG image of the given size in layout pixels.
async function svgImage(markup: string, width: number, height: number): Promise<HTMLImageElement> {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}">` +
    `<foreignObject x="0" y="0" width="${width}" height="${height}">${markup}</foreignObject></svg>`;
  const image = new Image();
  image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  try {
    await image.decode();
  } catch {
    throw new Error("报告无法绘制");
  }
  return image;
}

export type Rgba = [number, number, number, number];

export function parseColor(text: string): Rgba | null {
  const m = /^rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)\s*(?:[,/]\s*([\d.]+)(%?))?\s*\)$/.exec(text.trim());
  if (!m) return null;
  const a = m[4] === undefined ? 1 : Number(m[4]) / (m[5] ? 100 : 1);
  return [Number(m[1]), Number(m[2]), Number(m[3]), a];
}

// `top` painted over `under`.
export const over = (top: Rgba, under: Rgba): Rgba => {
  const a = top[3] + under[3] * (1 - top[3]);
  if (a === 0) return [0, 0, 0, 0];
  const mix = (i: number) => (top[i] * top[3] + under[i] * under[3] * (1 - top[3])) / a;
  return [mix(0), mix(1), mix(2), a];
};

// The flat colour under the borders of `el`: its own background over those of
// its ancestors down to the first opaque one, else over `base`; null where an
// image or a gradient takes part.
function backdropOf(el: Element, view: Window, base: Rgba): Rgba | null {
  const layers: Rgba[] = [];
  for (let n: Element | null = el; n; n = n.parentElement) {
    const cs = view.getComputedStyle(n);
    if (cs.backgroundImage !== "none") return null;
    const c = parseColor(cs.backgroundColor);
    if (!c) return null;
    if (c[3] > 0) layers.push(c);
    if (c[3] >= 1) break;
  }
  let colour = layers.length && layers[layers.length - 1][3] >= 1 ? (layers.pop() as Rgba) : base;
  while (layers.length) colour = over(layers.pop() as Rgba, colour);
  return colour;
}

// A box at least this long on one side is worth mending.
const LARGE_BOX = 512;
const SIDES = ["top", "right", "bottom", "left"] as const;

// Gives the large boxes of `copy` the opaque colours that their translucent
// borders show over their background in `source`, laid out, the same pixels:
// a translucent border costs the webview the whole box at every page or strip
// it draws of the picture, tenfold the rest of a report or a chart.
function opaqueBorders(
  source: Element,
  copy: Element,
  baseColour: string,
  set: (el: HTMLElement, prop: string, value: string) => void = (el, prop, value) =>
    el.style.setProperty(prop, value, "important"),
): void {
  const view = source.ownerDocument.defaultView;
  const base = parseColor(baseColour) ?? [255, 255, 255, 1];
  if (!view) return;
  const from = [source, ...Array.from(source.querySelectorAll("*"))];
  const to = [copy, ...Array.from(copy.querySelectorAll("*"))];
  if (from.length !== to.length) return;
  // Every box is read before any is changed: a change in between would have
  // the next read lay the whole document out again.
  const changes: [HTMLElement, string, string][] = [];
  for (let i = 0; i < from.length; i++) {
    const el = from[i] as HTMLElement;
    if (!(el instanceof view.HTMLElement) || Math.max(el.offsetWidth, el.offsetHeight) < LARGE_BOX) continue;
    const cs = view.getComputedStyle(el);
    // Its own background lies under its borders only when drawn to the border's edge.
    if (cs.backgroundClip !== "border-box") continue;
    let backdrop: Rgba | null | undefined;
    for (const side of SIDES) {
      if (!(parseFloat(cs.getPropertyValue(`border-${side}-width`)) > 0)) continue;
      const c = parseColor(cs.getPropertyValue(`border-${side}-color`));
      if (!c || c[3] >= 1 || c[3] <= 0) continue;
      if (backdrop === undefined) backdrop = backdropOf(el, view, base);
      if (!backdrop) break;
      const [r, g, b] = over(c, backdrop).map(Math.round);
      changes.push([to[i] as HTMLElement, `border-${side}-color`, `rgb(${r}, ${g}, ${b})`]);
    }
  }
  for (const [el, prop, value] of changes) set(el, prop, value);
}

// Inline style values set for the capture, each put back afterwards as it was.
export class StyleStash {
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

// An element of the page as laid out now, as a vector picture of its own size
// on the given background and at full opacity, taken by html-to-image; the
// translucent borders of its large boxes are made opaque while it is taken.
// `styleProperties` names the computed properties worth copying to each
// element of the picture, where a browser would otherwise have all of them
// copied one by one (a minute's work for a chart of a thousand rows).
export async function elementPicture(
  el: HTMLElement,
  background: string,
  styleProperties?: readonly string[],
): Promise<ReportPicture> {
  const width = Math.max(1, Math.ceil(el.offsetWidth));
  const height = Math.max(1, Math.ceil(el.offsetHeight));
  const { toSvg } = await import("html-to-image");
  const stash = new StyleStash();
  opaqueBorders(el, el, background, (e, prop, value) => stash.set(e, prop, value, true));
  let url: string;
  try {
    url = await withTimeout(
      toSvg(el, {
        width,
        height,
        backgroundColor: background,
        style: { opacity: "1", margin: "0" },
        ...(styleProperties ? { includeStyleProperties: [...styleProperties] } : {}),
      }),
      RENDER_TIMEOUT_MS,
    );
  } finally {
    stash.restore();
  }
  const image = new Image();
  image.src = url;
  try {
    await image.decode();
  } catch {
    throw new Error("图表无法绘制");
  }
  return { image, left: 0, top: 0, width, height };
}

// Part of the picture, `top` to `top + height` of its body in layout pixels,
// drawn at `scale` on the background.
function paintStrip(
  ctx: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D,
  pic: ReportPicture,
  top: number,
  height: number,
  background: string,
): void {
  const { width: w, height: h } = ctx.canvas;
  ctx.fillStyle = background;
  ctx.fillRect(0, 0, w, h);
  ctx.drawImage(pic.image, pic.left, pic.top + top, pic.width, height, 0, 0, w, h);
}

// A strip's size in pixels.
export function stripSize(pic: ReportPicture, height: number, scale = EXPORT_SCALE): { width: number; height: number } {
  return { width: Math.round(pic.width * scale), height: Math.max(1, Math.round(height * scale)) };
}

// The strip on a canvas; into `reuse` when that canvas has the strip's size,
// so that pages of one size share one canvas.
export function drawStrip(
  pic: ReportPicture,
  top: number,
  height: number,
  { scale = EXPORT_SCALE, background = "#ffffff", reuse }: StripOptions = {},
): HTMLCanvasElement {
  const { width: w, height: h } = stripSize(pic, height, scale);
  let canvas = reuse;
  // Setting a canvas's size, even to the one it has, makes it a new bitmap.
  if (!canvas || canvas.width !== w || canvas.height !== h) {
    canvas = document.createElement("canvas");
    canvas.width = w;
    canvas.height = h;
  }
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no 2D canvas context");
  paintStrip(ctx, pic, top, height, background);
  return canvas;
}

// The strip as a bitmap to hand to the export worker.
function stripBitmap(
  pic: ReportPicture,
  top: number,
  height: number,
  { scale = EXPORT_SCALE, background = "#ffffff" }: StripOptions,
): ImageBitmap {
  const { width: w, height: h } = stripSize(pic, height, scale);
  const canvas = new OffscreenCanvas(w, h);
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no 2D canvas context");
  paintStrip(ctx, pic, top, height, background);
  return canvas.transferToImageBitmap();
}

export interface StripOptions {
  scale?: number;
  background?: string;
  reuse?: HTMLCanvasElement | null;
}

// The canvas as JPEG, encoded at once: the webview's toBlob encodes in idle
// time only, which a page busy with the next strip hardly has. A strip is
// small enough to encode within a task.
export function canvasJpeg(canvas: HTMLCanvasElement, quality: number): string {
  const url = canvas.toDataURL("image/jpeg", quality);
  if (!url.startsWith("data:image/jpeg")) throw new Error("the canvas gave no image");
  return url;
}

// Starts the export workers ahead of an export, as its dialog opens.
export function prepareExportWorkers(): void {
  StripEncoder.shared();
}

// PNG strips handed to the export worker ahead of the one it works on.
const STRIPS_AHEAD = 3;

export interface Strip {
  top: number;
  height: number;
}

// Each strip of the picture as JPEG, handed to `take` in order with its size
// in pixels. The export worker encodes them while the page draws the next
// ones; where the webview has no worker, and from the first strip the worker
// fails, the page encodes them itself.
export async function jpegStrips(
  pic: ReportPicture,
  strips: readonly Strip[],
  options: StripOptions,
  take: (i: number, jpeg: string, size: { width: number; height: number }) => void,
  onProgress?: ExportProgress,
): Promise<void> {
  const encoder = StripEncoder.shared();
  let useWorker = encoder !== null;
  // The strips drawn and out with the workers: those from `i` up to `next`.
  const ahead: Promise<string | null>[] = [];
  let next = 0;
  let canvas: HTMLCanvasElement | null = null;
  for (let i = 0; i < strips.length; i++) {
    let jpeg: string | null = null;
    if (useWorker && encoder) {
      // A strip drawn a turn of the page, until the workers have enough.
      while (next < strips.length && ahead.length < encoder.depth) {
        const { top, height } = strips[next++];
        const bitmap = stripBitmap(pic, top, height, options);
        ahead.push(
          withTimeout(encoder.jpeg(bitmap, JPEG_QUALITY), RENDER_TIMEOUT_MS).catch((e: unknown) => {
            console.warn("export worker failed; the page encodes instead:", e);
            return null;
          }),
        );
        await yieldToPage();
      }
      jpeg = await (ahead.shift() as Promise<string | null>);
      if (jpeg === null) {
        useWorker = false;
        encoder.discard();
        ahead.length = 0;
      }
    }
    const { top, height } = strips[i];
    if (jpeg === null) {
      canvas = drawStrip(pic, top, height, { ...options, reuse: canvas });
      jpeg = canvasJpeg(canvas, JPEG_QUALITY);
    }
    take(i, jpeg, stripSize(pic, height, options.scale));
    onProgress?.(i + 1, strips.length);
    await yieldToPage();
  }
}

// The A4 pages of the picture: one slice of an A4 page's height per page, each
// placed at the page's top-left corner. The page images are JPEG, which the
// PDF takes as they are, where a PNG would be decoded and compressed again in
// one long task per page.
export async function pictureToPdf(pic: ReportPicture, onProgress?: ExportProgress): Promise<Blob> {
  const { jsPDF } = await import("jspdf");
  const pdf = new jsPDF({ orientation: "portrait", unit: "px", format: "a4" });
  const w = pdf.internal.pageSize.getWidth();
  const h = pdf.internal.pageSize.getHeight();
  const slice = (h * pic.width) / w;
  const pages: Strip[] = [];
  for (let i = 0, n = pdfPageCount(pic.height, pic.contentHeight ?? pic.height, slice); i < n; i++) {
    pages.push({ top: i * slice, height: Math.min(slice, pic.height - i * slice) });
  }
  await jpegStrips(
    pic,
    pages,
    {},
    (i, jpeg) => {
      if (i > 0) pdf.addPage();
      pdf.addImage(jpeg, "JPEG", 0, 0, w, (pages[i].height * w) / pic.width, `page-${i}`, "NONE");
    },
    onProgress,
  );
  return pdf.output("blob");
}

// ---- PNG, written a strip at a time ------------------------------------------

// The PNG's strips, PNG_STRIP_ROWS rows of the image each.
function pngStrips(height: number): { y: number; rows: number }[] {
  const out: { y: number; rows: number }[] = [];
  for (let y = 0; y < height; y += PNG_STRIP_ROWS) out.push({ y, rows: Math.min(PNG_STRIP_ROWS, height - y) });
  return out;
}

// The picture as one PNG of twice its size, drawn, filtered and compressed a
// strip of rows at a time, so that no canvas holds the whole image, however
// long the report. The export worker compresses while the page draws; where
// the webview has no worker, or the worker fails, the page does it all.
export async function pictureToPng(pic: ReportPicture, onProgress?: ExportProgress): Promise<Blob> {
  const encoder = StripEncoder.shared();
  if (encoder) {
    try {
      return await pngInWorker(encoder, pic, onProgress);
    } catch (e) {
      console.warn("export worker failed; the page writes the PNG instead:", e);
      encoder.discard();
    }
  }
  return pngOnPage(pic, onProgress);
}

async function pngInWorker(encoder: StripEncoder, pic: ReportPicture, onProgress?: ExportProgress): Promise<Blob> {
  const { width, height } = stripSize(pic, pic.height);
  const strips = pngStrips(height);
  // Each answer of the worker is awaited within a limit: a worker that stops
  // answering makes the page write the PNG itself.
  const stream = await withTimeout(encoder.pngStart(width, height), RENDER_TIMEOUT_MS);
  // A few strips in the worker while the page draws the next: a bounded queue.
  const taken: Promise<void>[] = [];
  for (const [i, { y, rows }] of strips.entries()) {
    if (taken.length >= STRIPS_AHEAD) await withTimeout(taken.shift() as Promise<void>, RENDER_TIMEOUT_MS);
    const rowsTaken = encoder.pngRows(stream, stripBitmap(pic, y / EXPORT_SCALE, rows / EXPORT_SCALE, {}));
    // Failures are awaited in order below; none is left unheard meanwhile.
    rowsTaken.catch(() => {});
    taken.push(rowsTaken);
    onProgress?.(i + 1, strips.length);
    await yieldToPage();
  }
  await withTimeout(Promise.all(taken), RENDER_TIMEOUT_MS);
  return withTimeout(encoder.pngEnd(stream), RENDER_TIMEOUT_MS);
}

async function pngOnPage(pic: ReportPicture, onProgress?: ExportProgress): Promise<Blob> {
  const { width, height } = stripSize(pic, pic.height);
  const strips = pngStrips(height);
  const png = new PngWriter(width, height);
  let canvas: HTMLCanvasElement | null = null;
  for (const [i, { y, rows }] of strips.entries()) {
    canvas = drawStrip(pic, y / EXPORT_SCALE, rows / EXPORT_SCALE, { reuse: canvas });
    const ctx = canvas.getContext("2d") as CanvasRenderingContext2D;
    await png.write(ctx.getImageData(0, 0, width, rows).data, rows);
    onProgress?.(i + 1, strips.length);
    await yieldToPage();
  }
  return png.finish();
}
