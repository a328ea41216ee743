// The export formats of a finished report: a Word-readable HTML document, A4 PDF
// pages and a portrait PNG drawn from the rendered HTML, and browser downloads.
import type { jsPDF } from "jspdf";
import type { ReportTemplate } from "./reportTemplates";
import { escapeHtml } from "./html";
import "./exportCanvas.css";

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

const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export const RENDER_TIMEOUT_MS = 90_000;

function withTimeout<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error("生成超时")), ms);
  });
  return Promise.race([work, late]).finally(() => clearTimeout(timer));
}

// Lays the report out in an off-screen frame of the given width and draws its
// body at twice the size. The frame cannot be sandboxed: WebKit then never
// reports html2canvas's inner copy as loaded. It shares the page's policy, so
// no inline script of the report would run; record texts arrive escaped.
export function renderReportCanvas(htmlContent: string, width: number, settleMs: number): Promise<HTMLCanvasElement> {
  const frame = document.createElement("iframe");
  frame.setAttribute("aria-hidden", "true");
  frame.tabIndex = -1;
  // A frame one pixel high: a fragment without a doctype lays out in quirks
  // mode, where the body is at least as tall as the frame.
  frame.style.cssText = `position:fixed;left:-9999px;top:0;width:${width}px;height:1px;border:0`;
  document.body.appendChild(frame);
  return withTimeout(drawFrame(frame, htmlContent, width, settleMs), RENDER_TIMEOUT_MS).finally(() => frame.remove());
}

async function drawFrame(
  frame: HTMLIFrameElement,
  htmlContent: string,
  width: number,
  settleMs: number,
): Promise<HTMLCanvasElement> {
  const doc = frame.contentDocument;
  if (!doc) throw new Error("export frame has no document");
  doc.open();
  doc.write(htmlContent);
  doc.close();
  if (doc.fonts?.ready) await doc.fonts.ready;
  const body = doc.body;
  if (!body) throw new Error("report has no body");
  void body.offsetHeight;
  await nextFrame();
  await sleep(settleMs);
  const height = body.scrollHeight;
  if (height <= 0) throw new Error("the report rendered empty");
  // The export libraries load when an export starts, so the first screen parses only what it shows.
  const { default: html2canvas } = await import("html2canvas");
  const canvas = await html2canvas(body, {
    width,
    height,
    windowWidth: width,
    windowHeight: height,
    scale: 2,
    useCORS: true,
    backgroundColor: "#ffffff",
    logging: false,
  });
  if (canvas.width === 0 || canvas.height === 0) throw new Error("the report rendered empty");
  return canvas;
}

// Cuts the canvas into A4-shaped slices, one per page, each placed at the page's top-left corner.
export async function canvasToPdf(canvas: HTMLCanvasElement): Promise<jsPDF> {
  const { jsPDF } = await import("jspdf");
  const pdf = new jsPDF({ orientation: "portrait", unit: "px", format: "a4" });
  const w = pdf.internal.pageSize.getWidth();
  const h = pdf.internal.pageSize.getHeight();
  const slice = (h * canvas.width) / w;
  // A remainder of less than a pixel makes no page of its own.
  const pages = Math.max(1, Math.ceil((canvas.height - 1) / slice));
  for (let i = 0; i < pages; i++) {
    if (i > 0) pdf.addPage();
    const top = Math.round(i * slice);
    const height = (i === pages - 1 ? canvas.height : Math.round((i + 1) * slice)) - top;
    const part = document.createElement("canvas");
    part.width = canvas.width;
    part.height = height;
    const ctx = part.getContext("2d");
    if (!ctx) throw new Error("no 2D canvas context");
    ctx.drawImage(canvas, 0, top, canvas.width, height, 0, 0, canvas.width, height);
    // A named image skips jsPDF's hash of the pixel data; FAST keeps the file small.
    pdf.addImage(part, "PNG", 0, 0, w, (height * w) / canvas.width, `page-${i}`, "FAST");
  }
  return pdf;
}

export function canvasToPng(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("the canvas gave no image"))), "image/png");
  });
}
