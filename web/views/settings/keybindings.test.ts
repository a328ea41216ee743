import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { matchesShortcut } from "../../shared/lib/shortcuts";
import { comboFromEvent, recordingOutcome, storeCombination } from "./keybindings";

const key = (k: string, mods: string = "", code?: string) => ({
  key: k,
  code,
  ctrlKey: mods.includes("c"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
  metaKey: mods.includes("m"),
});

describe("comboFromEvent", () => {
  it.each([
    [key("k", "cs"), "Ctrl + Shift + K"],
    [key("K", "cs"), "Ctrl + Shift + K"],
    [key("k", "m"), "Ctrl + K"],
    [key("F5", "ca"), "Ctrl + Alt + F5"],
    [key("ArrowUp", "a"), "Alt + ↑"],
    [key("arrowleft", ""), "←"],
    [key("k", ""), "K"],
    [key("?", "s"), "Shift + ?"],
    [key("/", "c"), "Ctrl + /"],
    [key("Enter", "a"), "Alt + Enter"],
    [key("Delete", "sac"), "Ctrl + Alt + Shift + Delete"],
    [key(" ", "c"), "Ctrl +  "],
    [key("+", "cs"), "Ctrl + Shift + Plus"],
    [key("+", "c"), "Ctrl + Plus"],
    [key("Control", "c"), "Ctrl"],
    [key("Shift", "cs"), "Shift"],
    [key("Meta", "m"), "Ctrl"],
    [key("Alt", ""), ""],
  ])("%o gives %j", (e, combo) => {
    expect(comboFromEvent(e)).toBe(combo);
  });

  it("writes what the matcher then answers to", () => {
    const combo = comboFromEvent(key("n", "cs"));
    expect(matchesShortcut(combo, key("N", "cs", "KeyN"))).toBe(true);
    expect(matchesShortcut(combo, key("n", "c", "KeyN"))).toBe(false);
    // Shift with the digit 1 records its shifted sign; the matcher finds it through the code.
    expect(matchesShortcut(comboFromEvent(key("1", "cs")), key("!", "cs", "Digit1"))).toBe(true);
    expect(matchesShortcut(comboFromEvent(key("ArrowUp", "a")), key("ArrowUp", "a", "ArrowUp"))).toBe(true);
    // The "+" key answers to itself, never to the space bar.
    const plus = comboFromEvent(key("+", "cs"));
    expect(matchesShortcut(plus, key("+", "cs", "Equal"))).toBe(true);
    expect(matchesShortcut(plus, key(" ", "cs", "Space"))).toBe(false);
  });
});

describe("recordingOutcome", () => {
  it.each([
    [key("Escape", "cs"), { kind: "cancel" }],
    [key("Control", "c"), { kind: "ignore" }],
    [key("Shift", "cs"), { kind: "ignore" }],
    [key("Alt", "a"), { kind: "ignore" }],
    [{ ...key("a", ""), isComposing: true }, { kind: "ignore" }],
    [key("Process", ""), { kind: "ignore" }],
    [key("k", "cs"), { kind: "store", combo: "Ctrl + Shift + K" }],
    [key("j", ""), { kind: "store", combo: "J" }],
  ])("%o -> %o", (e, outcome) => {
    expect(recordingOutcome(e)).toEqual(outcome);
  });
});

describe("storing a combination", () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  it("keeps other members and replaces a malformed value", () => {
    localStorage.setItem("sw-keybindings", JSON.stringify({ search: "Alt + S", other: { x: 1 } }));
    expect(storeCombination("quickEntry", "Ctrl + K")).toBe(true);
    expect(JSON.parse(localStorage.getItem("sw-keybindings")!)).toEqual({
      search: "Alt + S",
      other: { x: 1 },
      quickEntry: "Ctrl + K",
    });
    localStorage.setItem("sw-keybindings", "{broken");
    expect(storeCombination("search", "J")).toBe(true);
    expect(JSON.parse(localStorage.getItem("sw-keybindings")!)).toEqual({ search: "J" });
  });

  it("reports a refused write and leaves the stored text alone", () => {
    localStorage.setItem("sw-keybindings", '{"search":"J"}');
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(storeCombination("search", "K")).toBe(false);
    expect(localStorage.getItem("sw-keybindings")).toBe('{"search":"J"}');
  });
});
