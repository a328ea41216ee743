// The page's side of the export worker, which encodes the strips of an export
// (JPEG pages, the PNG's rows) off the page's thread while the page draws the
// next one.

export type EncoderRequest =
  | { kind: "jpeg"; id: number; bitmap: ImageBitmap; quality: number }
  | { kind: "png-start"; id: number; width: number; height: number }
  | { kind: "png-rows"; id: number; bitmap: ImageBitmap }
  | { kind: "png-end"; id: number };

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

  // `parallel` workers at most, fewer than the cores; null where the webview
  // has no workers or no OffscreenCanvas: the page encodes on its own thread then.
  static open(parallel = 1): StripEncoder | null {
    if (typeof Worker === "undefined" || typeof OffscreenCanvas === "undefined") return null;
    const count = Math.max(1, Math.min(parallel, MAX_WORKERS, (navigator.hardwareConcurrency || 2) - 1));
    const workers: Worker[] = [];
    try {
      for (let i = 0; i < count; i++) {
        workers.push(new Worker(new URL("./exportWorker.ts", import.meta.url), { type: "module" }));
      }
    } catch {
      for (const worker of workers) worker.terminate();
      return null;
    }
    return new StripEncoder(workers);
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

  async pngStart(width: number, height: number): Promise<void> {
    await this.call({ kind: "png-start", width, height });
  }

  // Settles once the worker has taken the strip's rows in.
  async pngRows(bitmap: ImageBitmap): Promise<void> {
    await this.call({ kind: "png-rows", bitmap }, [bitmap]);
  }

  pngEnd(): Promise<Blob> {
    return this.call({ kind: "png-end" }).then((r) => {
      if (!r.blob) throw new Error("the export worker gave no image");
      return r.blob;
    });
  }

  close(): void {
    for (const worker of this.workers) worker.terminate();
    this.fail(new Error("the export worker was closed"));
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
