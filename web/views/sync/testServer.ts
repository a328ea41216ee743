// A sync server and a WebSocket stand-in for the unit tests, behind fetch and
// WebSocket, and the entries they carry.
import { vi } from "vitest";
import type { Entry } from "../../store/types";

export interface Seen {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

// A handler answers with a status and a JSON value (or, as `raw`, a text, or
// a whole `response`), or throws to fail the request.
export interface Answer {
  status?: number;
  json?: unknown;
  raw?: string;
  response?: Response;
}
export type Handler = (body: unknown, seen: Seen) => Answer | Promise<Answer>;

export class FakeServer {
  seen: Seen[] = [];
  routes = new Map<string, Handler>();

  constructor(routes: Record<string, Handler> = {}) {
    for (const [k, v] of Object.entries(routes)) this.routes.set(k, v);
  }

  on(path: string, handler: Handler): this {
    this.routes.set(path, handler);
    return this;
  }

  paths(): string[] {
    return this.seen.map((s) => new URL(s.url).pathname);
  }

  install(): void {
    vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
      const headers = { ...(init.headers as Record<string, string>) };
      const body: unknown = typeof init.body === "string" ? JSON.parse(init.body) : undefined;
      const seen = { url, method: init.method ?? "GET", headers, body };
      this.seen.push(seen);
      const handler = this.routes.get(new URL(url).pathname);
      if (!handler) throw new TypeError("Failed to fetch");
      const a = await handler(body, seen);
      if (a.response) return a.response;
      const text = a.raw ?? JSON.stringify(a.json);
      return new Response(text, { status: a.status ?? 200, headers: { "Content-Type": "application/json" } });
    });
  }
}

export class FakeSocket {
  static all: FakeSocket[] = [];
  static OPEN = 1;
  readyState = 0;
  sent: string[] = [];
  onopen: ((e: unknown) => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  onclose: ((e: unknown) => void) | null = null;

  constructor(public url: string) {
    if (!/^wss?:\/\//.test(url)) throw new SyntaxError("The URL's scheme must be either 'ws' or 'wss'");
    FakeSocket.all.push(this);
  }
  send(text: string): void {
    this.sent.push(text);
  }
  close(): void {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.({});
  }
  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }
  receive(data: unknown): void {
    this.onmessage?.({ data });
  }
  fail(): void {
    this.onerror?.({});
  }
  static last(): FakeSocket {
    return FakeSocket.all[FakeSocket.all.length - 1];
  }
  static install(): void {
    FakeSocket.all = [];
    vi.stubGlobal("WebSocket", FakeSocket);
  }
}

export const entry = (id: string, updatedAt?: number, extra: Partial<Entry> = {}): Entry => ({
  id,
  content: `内容 ${id}`,
  tags: [],
  category: "progress",
  progress: 0,
  priority: "normal",
  date: "2026-07-27",
  createdAt: 1,
  ...(updatedAt === undefined ? {} : { updatedAt }),
  order: 0,
  ...extra,
});
