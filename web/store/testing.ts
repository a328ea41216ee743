// Shared fixtures of the component tests: a fixed clock and a small store.
import { act, cleanup } from "@testing-library/react";
import { vi } from "vitest";
import { recordWritesAnswered, resetAppStoreForTests, useAppStore } from "./appStore";
import type { CommandAnswer, CommandArgs, CommandName } from "./bridge";
import { entryOf } from "./entryFixture";
import type { Entry, Tag, TagCategory } from "./types";

// A Wednesday: the current week runs from 2026-07-27 to 2026-08-02.
export const NOW = new Date(2026, 6, 29, 10, 0, 0);

export const CATEGORIES: TagCategory[] = [
  { id: "cat-1", name: "项目", order: 1, createdAt: 1 },
  { id: "cat-2", name: "日常", order: 2, createdAt: 2 },
  { id: "cat-3", name: "空类", order: 3, createdAt: 3 },
];

export const TAGS: Tag[] = [
  { id: "t-alpha", name: "Alpha", color: "#ef4444", categoryId: "cat-1", createdAt: 10 },
  { id: "t-beta", name: "Beta", color: "#3b82f6", categoryId: "cat-1", createdAt: 20 },
  { id: "t-admin", name: "行政", color: "#10b981", categoryId: "cat-2", createdAt: 30 },
  { id: "t-orphan", name: "孤儿", color: "#8b5cf6", categoryId: "cat-gone", createdAt: 40 },
];

let seq = 0;
export function makeEntry(over: Partial<Entry> = {}): Entry {
  seq++;
  return entryOf({
    id: `e-${seq}`,
    content: `内容 ${seq}`,
    date: "2026-07-29",
    createdAt: NOW.getTime() - seq * 1000,
    updatedAt: NOW.getTime() - seq * 1000,
    ...over,
  });
}

export function setupStore(entries: Entry[] = [], extra: Partial<ReturnType<typeof useAppStore.getState>> = {}) {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  localStorage.clear();
  resetAppStoreForTests();
  useAppStore.setState({ entries, tags: TAGS, tagCategories: CATEGORIES, ...extra });
}

export function teardownStore() {
  // Vitest runs without globals here, so Testing Library cannot clean up by itself.
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
}

// Stands in for the webview's IntersectionObserver, which jsdom lacks: targets
// count as out of view until `inView` reports every observed one in view.
export function stubIntersection() {
  const live = new Map<IntersectionObserver, [IntersectionObserverCallback, Element]>();
  class Observer {
    constructor(private readonly callback: IntersectionObserverCallback) {}
    observe(target: Element) {
      live.set(this as unknown as IntersectionObserver, [this.callback, target]);
    }
    disconnect() {
      live.delete(this as unknown as IntersectionObserver);
    }
    unobserve() {}
    takeRecords() {
      return [];
    }
  }
  vi.stubGlobal("IntersectionObserver", Observer);
  return {
    inView: () =>
      act(() => {
        for (const [observer, [callback, target]] of [...live])
          callback([{ isIntersecting: true, target } as IntersectionObserverEntry], observer);
      }),
    observed: () => live.size,
  };
}

export const storedEntry = (id: string) => useAppStore.getState().entries.find((e) => e.id === id);

// Until storage has answered every record write made so far, and the views have shown the outcome.
export const answered = () => act(() => recordWritesAnswered());

// A storage that refuses every write as full, until the spy is restored.
export const refuseWrites = () =>
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
    throw new DOMException("full", "QuotaExceededError");
  });

// The shell's storage behind the page, as a test drives it: a write sets the
// page's copy at once and waits until the test answers it; a refusal puts the
// key back to what it held before, as the shell puts it back to the disk's text.
export function fakeShellStorage() {
  const waiting: { key: string; before: string | null; resolve: () => void; reject: (e: unknown) => void }[] = [];
  const write = (key: string, text: string | null) => {
    const before = localStorage.getItem(key);
    if (text === null) localStorage.removeItem(key);
    else localStorage.setItem(key, text);
    return new Promise<void>((resolve, reject) => waiting.push({ key, before, resolve, reject }));
  };
  const storage = { state: "ready", failure: "", maxChars: 1 << 27, write, settled: () => Promise.resolve() };
  vi.stubGlobal("__SW__", { ...window.__SW__, storage });
  const next = (key?: string) => {
    const i = key === undefined ? 0 : waiting.findIndex((w) => w.key === key);
    if (i < 0 || waiting.length === 0) throw new Error(`no write of ${key ?? "any key"} waits`);
    return waiting.splice(i, 1)[0];
  };
  return {
    waiting: () => waiting.map((w) => w.key),
    // Answers the oldest write (of that key) as kept, or as refused with that code.
    commit: (key?: string) => act(async () => next(key).resolve()),
    refuse: (code: string, message = "", key?: string) =>
      act(async () => {
        const w = next(key);
        if (w.before === null) localStorage.removeItem(w.key);
        else localStorage.setItem(w.key, w.before);
        w.reject({ code, message });
      }),
  };
}

// A fake shell's answers, each typed by its command's description, so that an
// answer of another shape fails to type-check. A function answers from the
// call's arguments; what it throws rejects the call, as the shell's refusal does.
export type FakeAnswers = {
  [K in CommandName]?: CommandAnswer<K> | ((args: CommandArgs<K>) => CommandAnswer<K> | Promise<CommandAnswer<K>>);
};

// An implementation of invoke over those answers, for mocks of the bridge; a
// command without an answer gives null.
export function fakeInvoke(answers: FakeAnswers) {
  const table: Partial<Record<string, unknown>> = answers;
  return async (cmd: string, args?: unknown): Promise<unknown> => {
    const answer = table[cmd];
    return typeof answer === "function" ? (answer as (a: unknown) => unknown)(args ?? {}) : (answer ?? null);
  };
}
