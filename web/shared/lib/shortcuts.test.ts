import { afterEach, describe, expect, it } from "vitest";
import {
  bindingOf,
  formatShortcut,
  matchesShortcut,
  readBindings,
  readStoredBindings,
  type KeyLike,
} from "./shortcuts";

const key = (k: string, code: string, mods: Partial<KeyLike> = {}): KeyLike => ({
  key: k,
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("matchesShortcut", () => {
  it.each<[string, KeyLike, boolean]>([
    ["Ctrl+Shift+N", key("N", "KeyN", { ctrlKey: true, shiftKey: true }), true],
    ["Ctrl + Shift + N", key("N", "KeyN", { ctrlKey: true, shiftKey: true }), true],
    ["ctrl+shift+n", key("N", "KeyN", { ctrlKey: true, shiftKey: true }), true],
    // A modifier the combination does not name must be up.
    ["Ctrl+Shift+N", key("N", "KeyN", { ctrlKey: true, shiftKey: true, altKey: true }), false],
    ["Ctrl+Shift+N", key("n", "KeyN", { ctrlKey: true }), false],
    ["Ctrl+/", key("/", "Slash", { ctrlKey: true }), true],
    ["Ctrl+/", key("/", "Slash"), false],
    // The shifted sign of a digit key still matches through its code.
    ["Ctrl+Shift+1", key("!", "Digit1", { ctrlKey: true, shiftKey: true }), true],
    // A non-Latin layout still finds the letter through the key code.
    ["Ctrl+K", key("л", "KeyK", { ctrlKey: true }), true],
    ["Ctrl+Enter", key("Enter", "Enter", { ctrlKey: true }), true],
    ["Alt+F1", key("F1", "F1", { altKey: true }), true],
    // The "+" key, as the editor writes it and as older versions wrote it: never the space bar.
    ["Ctrl + Shift + Plus", key("+", "Equal", { ctrlKey: true, shiftKey: true }), true],
    ["Ctrl + Plus", key("+", "NumpadAdd", { ctrlKey: true }), true],
    ["Ctrl + Shift + Plus", key(" ", "Space", { ctrlKey: true, shiftKey: true }), false],
    ["Ctrl + Plus", key("=", "Equal", { ctrlKey: true }), false],
    ["Ctrl + +", key("+", "NumpadAdd", { ctrlKey: true }), true],
    ["Ctrl + +", key(" ", "Space", { ctrlKey: true }), false],
    ["Ctrl++", key("+", "", { ctrlKey: true }), true],
    ["+", key("+", "NumpadAdd"), true],
    // A separator with nothing after it names no key.
    ["Ctrl+", key("+", "NumpadAdd", { ctrlKey: true }), false],
    ["Ctrl+", key(" ", "Space", { ctrlKey: true }), false],
    ["Ctrl", key("Control", "ControlLeft", { ctrlKey: true }), false],
    // Forms the shortcut editor writes for arrows and the space bar.
    ["Alt + ↑", key("ArrowUp", "ArrowUp", { altKey: true }), true],
    ["Alt + ↑", key("ArrowDown", "ArrowDown", { altKey: true }), false],
    ["Ctrl +  ", key(" ", "Space", { ctrlKey: true }), true],
    ["Ctrl+ ", key(" ", "Space", { ctrlKey: true }), true],
  ])("%s against %o -> %s", (combo, e, want) => {
    expect(matchesShortcut(combo, e)).toBe(want);
  });

  it("ignores Meta", () => {
    const e = { ...key("N", "KeyN", { ctrlKey: true, shiftKey: true }), metaKey: true };
    expect(matchesShortcut("Ctrl+Shift+N", e)).toBe(true);
  });
});

describe("readBindings", () => {
  afterEach(() => localStorage.clear());

  it.each<[string | null, { quickEntry: string; search: string }]>([
    [null, { quickEntry: "Ctrl+Shift+N", search: "Ctrl+/" }],
    ["not json", { quickEntry: "Ctrl+Shift+N", search: "Ctrl+/" }],
    ["[1,2]", { quickEntry: "Ctrl+Shift+N", search: "Ctrl+/" }],
    ['"text"', { quickEntry: "Ctrl+Shift+N", search: "Ctrl+/" }],
    ['{"search":"Ctrl + K"}', { quickEntry: "Ctrl+Shift+N", search: "Ctrl + K" }],
    ['{"quickEntry":"","search":5}', { quickEntry: "Ctrl+Shift+N", search: "Ctrl+/" }],
    ['{"quickEntry":"Alt+Q","search":"Ctrl+F"}', { quickEntry: "Alt+Q", search: "Ctrl+F" }],
  ])("%s", (stored, want) => {
    if (stored !== null) localStorage.setItem("sw-keybindings", stored);
    expect(readBindings()).toEqual(want);
  });
});

it("formatShortcut writes both forms alike", () => {
  expect(formatShortcut("Ctrl + Shift + K")).toBe("Ctrl+Shift+K");
  expect(formatShortcut("ctrl+/")).toBe("Ctrl+/");
  expect(formatShortcut("Ctrl+/")).toBe("Ctrl+/");
  expect(formatShortcut("Alt + ↑")).toBe("Alt+↑");
  expect(formatShortcut("Ctrl +  ")).toBe("Ctrl+Space");
  expect(formatShortcut("Ctrl + Shift + Plus")).toBe("Ctrl+Shift+Plus");
  expect(formatShortcut("Ctrl + +")).toBe("Ctrl+Plus");
  expect(formatShortcut("Alt + F5")).toBe("Alt+F5");
});

describe("stored bindings", () => {
  afterEach(() => localStorage.clear());

  it.each([
    [null, {}],
    ["not json", {}],
    ["[1,2]", {}],
    ["null", {}],
    ['"Ctrl+K"', {}],
    ['{"search":"Alt + S"}', { search: "Alt + S" }],
  ])("%j loads as %j", (text, value) => {
    if (text !== null) localStorage.setItem("sw-keybindings", text);
    expect(readStoredBindings()).toEqual(value);
  });

  it("shows defaults for absent, empty or non-text members", () => {
    expect(bindingOf({}, "quickEntry")).toBe("Ctrl+Shift+N");
    expect(bindingOf({ search: "" }, "search")).toBe("Ctrl+/");
    expect(bindingOf({ search: 5 }, "search")).toBe("Ctrl+/");
    expect(bindingOf({ search: "Alt + S" }, "search")).toBe("Alt + S");
  });
});
