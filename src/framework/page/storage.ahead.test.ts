// @vitest-environment jsdom
// A page whose texts the shell placed ahead of its load, as a document-start
// script: the classic script then brings what was written since, or, when the
// page ran other texts than the shell placed, has the page load afresh.
import { describe, expect, it, vi } from "vitest";
import interfaceScript from "./interface.js?raw";
import storageScript from "./storage.js?raw";
import type { PageStorage } from "./types";

type Internals = PageStorage & {
  __boot(boot: unknown): void;
  __since(from: number, seq: number, written: [string, string | null, number][]): void;
  __load(boot: unknown): void;
  __change(key: string, text: string | null, seq: number, url: string): void;
};

const posted: string[] = [];
window.webkit = {
  messageHandlers: {
    ipc: { postMessage: () => Promise.resolve("null") },
    storage: {
      postMessage: (message) => {
        posted.push(message as string);
        return Promise.resolve("null");
      },
    },
  },
};
for (const script of [interfaceScript, storageScript]) {
  // eslint-disable-next-line @typescript-eslint/no-implied-eval -- the shell runs these scripts from their text too
  (new Function(script) as () => void)();
}
const storage = window.__SW__!.storage as Internals;
const boot = (seq: number, texts: [string, string, number][]) => ({
  state: "ready",
  failure: "",
  maxChars: 1e6,
  seq,
  texts,
});

describe("texts placed ahead of the load", () => {
  it("wait for the classic script, which brings what was written since or has the page load afresh", () => {
    const written = vi.spyOn(document, "write").mockImplementation(() => {});
    storage.__boot(
      boot(7, [
        ["sw-entries", "[1]", 3],
        ["sw-tags", "[]", 0],
        ["sw-gone", "x", 2],
      ]),
    );
    expect(storage.state).toBe("failed");
    expect(localStorage.getItem("sw-entries")).toBeNull();
    storage.__change("sw-theme", "dark", 10, "app://localhost/");

    // The shell placed other texts than the page ran: the whole texts, before any module script.
    storage.__since(6, 9, []);
    expect(written).toHaveBeenCalledWith('<script src="/sw-storage.js?whole"></script>');
    expect(storage.state).toBe("failed");
    written.mockRestore();

    // What it did place: a change and a removal since, then another window's change.
    storage.__since(7, 9, [
      ["sw-tags", '["新"]', 8],
      ["sw-gone", null, 9],
    ]);
    expect(storage.state).toBe("ready");
    expect(localStorage.getItem("sw-entries")).toBe("[1]");
    expect(localStorage.getItem("sw-tags")).toBe('["新"]');
    expect(localStorage.getItem("sw-gone")).toBeNull();
    expect(localStorage.getItem("sw-theme")).toBe("dark");
    expect(JSON.parse(posted.at(-1)!)).toEqual({
      loaded: 9,
      held: [
        ["sw-entries", 3],
        ["sw-tags", 8],
        ["sw-gone", 9],
        ["sw-theme", 10],
      ],
    });
    // A change the page holds already is not applied again; the load came once.
    storage.__change("sw-tags", "[]", 8, "app://localhost/");
    expect(localStorage.getItem("sw-tags")).toBe('["新"]');
    storage.__since(7, 9, [["sw-entries", null, 9]]);
    storage.__load(boot(1, []));
    expect(localStorage.getItem("sw-entries")).toBe("[1]");
  });
});
