// The page's side of the export worker, which encodes the strips of an export
// (JPEG pages, the PNG's rows) off the page's thread while the page draws the
// next one.

export type EncoderRequest =
  | { kind: "jpeg"; id: number; bitmap: ImageBitmap; quality: number }
  | { kind: "png-start"; id: number; stream: number; width: number; height: number }
  | { kind: "png-rows"; id: number; stream: number; bitmap: ImageBitmap }
  | { kind: "png-end"; id: number; stream: number };

export interface EncoderReply {
  id: number;
  // A JPEG as a data URL, which the PDF writer decodes natively.
  dataUrl?: string;
  blob?: Blob;
  error?: string;
}

type Call = EncoderRequest extends infer R ? (R extends { id: number } ? Omit<R, "id"> : never) : never;

// JPEG strips are shared out among this many workers at most; a PNG, one
// stream, goes to one.
const MAX_WORKERS = 3;

// The page's workers, started once and kept for the exports that follow.
let pool: StripEncoder | null = null;

export class StripEncoder {
  private readonly waiting = new Map<number, { resolve: (r: EncoderReply) => void; reject: (e: Error) => void }>();
  private next = 1;
  private failure: Error | null = null;

  private constructor(private readonly workers: Worker[]) {
    for (const worker of workers) {
      worker.onmessage = (e: MessageEvent<EncoderReply>) => {
        const call = this.waiting.get(e.data.id);
        if (!call) return;
        this.waiting.delete(e.data.id);
        if (e.data.error !== undefined) call.reject(new Error(e.data.error));
        else call.resolve(e.data);
      };
      worker.onerror = (e) => {
        e.preventDefault();
        this.fail(new Error(e.message || "the export worker stopped"));
      };
      worker.onmessageerror = () => this.fail(new Error("the export worker's answer could not be read"));
    }
  }

  // The page's encoder: up to three workers, fewer than the cores, started
  // at the first call (opening an export dialog starts them, so that they are
  // ready when a format is chosen) and kept until one fails. Null where the
  // webview has no workers or no OffscreenCanvas: the page encodes on its own
  // thread then.
  static shared(): StripEncoder | null {
    if (pool && !pool.failure) return pool;
    pool = null;
    if (typeof Worker === "undefined" || typeof OffscreenCanvas === "undefined") return null;
    const count = Math.max(1, Math.min(MAX_WORKERS, (navigator.hardwareConcurrency || 2) - 1));
    const workers: Worker[] = [];
    try {
      for (let i = 0; i < count; i++) {
        workers.push(new Worker(new URL("./exportWorker.ts", import.meta.url), { type: "module" }));
      }
    } catch {
      for (const worker of workers) worker.terminate();
      return null;
    }
    pool = new StripEncoder(workers);
    return pool;
  }

  // How many strips may be out at once: a few for each worker.
  get depth(): number {
    return 2 * this.workers.length;
  }

  jpeg(bitmap: ImageBitmap, quality: number): Promise<string> {
    return this.call({ kind: "jpeg", bitmap, quality }, [bitmap], this.next % this.workers.length).then((r) => {
      if (!r.dataUrl?.startsWith("data:image/jpeg")) throw new Error("the export worker gave no image");
      return r.dataUrl;
    });
  }

  // A new PNG of the given size; its strips go to the first worker, in order.
  pngStart(width: number, height: number): Promise<number> {
    const stream = this.next;
    return this.call({ kind: "png-start", stream, width, height }).then(() => stream);
  }

  // Settles once the worker has taken the strip's rows in.
  async pngRows(stream: number, bitmap: ImageBitmap): Promise<void> {
    await this.call({ kind: "png-rows", stream, bitmap }, [bitmap]);
  }

  pngEnd(stream: number): Promise<Blob> {
    return this.call({ kind: "png-end", stream }).then((r) => {
      if (!r.blob) throw new Error("the export worker gave no image");
      return r.blob;
    });
  }

  // Stops the workers of an encoder that failed; the next export starts new ones.
  discard(): void {
    for (const worker of this.workers) worker.terminate();
    this.fail(new Error("the export workers were stopped"));
    if (pool === this) pool = null;
  }

  private fail(e: Error): void {
    this.failure ??= e;
    for (const call of this.waiting.values()) call.reject(this.failure);
    this.waiting.clear();
  }

  private call(request: Call, transfer: Transferable[] = [], worker = 0): Promise<EncoderReply> {
    if (this.failure) return Promise.reject(this.failure);
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.workers[worker].postMessage({ ...request, id }, transfer);
    });
  }
}
