import { afterEach, describe, expect, it, vi } from "vitest";
import { applyTheme, getTheme, THEMES } from "./themes";

describe("themes", () => {
  afterEach(() => {
    localStorage.clear();
    vi.restoreAllMocks();
  });

  it("lists the five themes in order with cls equal to id", () => {
    expect(THEMES.map((t) => t.id)).toEqual(["amber", "dawn", "stellar", "stone", "sakura"]);
    expect(THEMES.every((t) => t.cls === t.id)).toBe(true);
  });

  it.each([
    [null, "amber"],
    ["stellar", "stellar"],
    ["sakura", "sakura"],
    ["neon", "amber"],
    ["", "amber"],
    ["Stone", "amber"],
  ])("stored %s reads as %s", (stored, want) => {
    if (stored !== null) localStorage.setItem("sw-theme", stored);
    expect(getTheme()).toBe(want);
  });

  it("falls back to amber when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(getTheme()).toBe("amber");
  });

  it("applyTheme sets the attribute, stores and announces, even when storing fails", () => {
    const seen: string[] = [];
    const on = (e: Event) => seen.push((e as CustomEvent<string>).detail);
    window.addEventListener("themechange", on);
    applyTheme("dawn");
    expect(document.documentElement.dataset.theme).toBe("dawn");
    expect(localStorage.getItem("sw-theme")).toBe("dawn");
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    applyTheme("stone");
    window.removeEventListener("themechange", on);
    expect(document.documentElement.dataset.theme).toBe("stone");
    expect(seen).toEqual(["dawn", "stone"]);
  });

  it("applyTheme of the stored theme writes nothing", () => {
    applyTheme("dawn");
    const set = vi.spyOn(Storage.prototype, "setItem");
    applyTheme("dawn");
    expect(set).not.toHaveBeenCalled();
    expect(document.documentElement.dataset.theme).toBe("dawn");
  });
});
