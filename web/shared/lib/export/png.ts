// The report's picture as one portrait PNG, written a strip of rows at a time.
import { PngWriter } from "./pngEncoding";
import type { ReportPicture } from "./reportPicture";
import { RENDER_TIMEOUT_MS, withTimeout, yieldToPage, type ExportProgress } from "./pacing";
import { StripEncoder } from "./stripEncoder";
import { drawStrip, EXPORT_SCALE, stripBitmap, stripSize } from "./strips";

// Rows of the image drawn and compressed at a time for the PNG export.
export const PNG_STRIP_ROWS = 512;

// PNG strips handed to the export worker ahead of the one it works on.
const STRIPS_AHEAD = 3;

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
