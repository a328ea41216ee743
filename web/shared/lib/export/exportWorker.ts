// The export worker: encodes what the page drew, a strip at a time, so that
// the page's thread only draws. JPEG strips are answered as data URLs; a
// PNG's strips are compressed in the order they come and the file is answered
// at its end.
import { PngWriter } from "./pngEncoding";
import type { EncoderReply, EncoderRequest } from "./stripEncoder";

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<EncoderRequest>) => void) | null;
  postMessage(reply: EncoderReply, transfer?: Transferable[]): void;
};

// The canvas strips are painted on, kept while a PNG is written.
let canvas: OffscreenCanvas | null = null;
// The PNGs being written, by stream.
const pngs = new Map<number, PngWriter>();

// A blob as a data URL, read natively.
function dataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(reader.error ?? new Error("the image could not be read"));
    reader.readAsDataURL(blob);
  });
}

// The bitmap's pixels on a canvas of its size.
function paint(bitmap: ImageBitmap): OffscreenCanvasRenderingContext2D {
  if (!canvas || canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
    canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  }
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("no 2D canvas context in the export worker");
  ctx.drawImage(bitmap, 0, 0);
  bitmap.close();
  return ctx;
}

async function answer(request: EncoderRequest): Promise<EncoderReply> {
  switch (request.kind) {
    case "jpeg": {
      // The canvas's pixels are copied when the encoding starts, so the next
      // strip may be drawn on it meanwhile.
      const blob = await paint(request.bitmap).canvas.convertToBlob({ type: "image/jpeg", quality: request.quality });
      return { id: request.id, dataUrl: await dataUrl(blob) };
    }
    case "png-start":
      pngs.set(request.stream, new PngWriter(request.width, request.height));
      return { id: request.id };
    case "png-rows": {
      const png = pngs.get(request.stream);
      if (!png) throw new Error("no PNG was started");
      const { height } = request.bitmap;
      const ctx = paint(request.bitmap);
      await png.write(ctx.getImageData(0, 0, ctx.canvas.width, height).data, height);
      return { id: request.id };
    }
    case "png-end": {
      const png = pngs.get(request.stream);
      if (!png) throw new Error("no PNG was started");
      pngs.delete(request.stream);
      const blob = await png.finish();
      return { id: request.id, blob };
    }
  }
}

scope.onmessage = (e) => {
  const answered = answer(e.data).finally(() => {
    // An idle worker holds no page-sized canvas.
    if (pngs.size === 0) canvas = null;
  });
  answered.then(
    (reply) => scope.postMessage(reply),
    (err: unknown) => scope.postMessage({ id: e.data.id, error: err instanceof Error ? err.message : String(err) }),
  );
};
