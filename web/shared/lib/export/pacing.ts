// How an export shares the page's thread: turns given back, and limits on waits.

// Gives the page a turn between two pieces of an export, so it keeps answering.
export const yieldToPage = (): Promise<void> =>
  new Promise<void>((r) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => r();
    ch.port2.postMessage(0);
  });

export const RENDER_TIMEOUT_MS = 90_000;

// Tells how far an export has come: `done` of `total` pages or strips.
export type ExportProgress = (done: number, total: number) => void;

export function withTimeout<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error("生成超时")), ms);
  });
  return Promise.race([work, late]).finally(() => clearTimeout(timer));
}
