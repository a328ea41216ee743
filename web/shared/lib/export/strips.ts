// The picture drawn a strip at a time and encoded as JPEG, by the export
// workers while the page draws the next strip, or by the page itself.
import type { ReportPicture } from "./reportPicture";
import { RENDER_TIMEOUT_MS, withTimeout, yieldToPage, type ExportProgress } from "./pacing";
import { StripEncoder } from "./stripEncoder";

export const EXPORT_SCALE = 2;
export const JPEG_QUALITY = 0.92;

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
export function stripBitmap(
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
