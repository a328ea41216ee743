import { afterEach, describe, expect, it, vi } from "vitest";
import { readItem, removeItem, writeItem } from "./storage";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("local storage that never throws", () => {
  it("reads, writes and removes", () => {
    expect(readItem("k")).toBeNull();
    expect(writeItem("k", "v")).toBe(true);
    expect(readItem("k")).toBe("v");
    expect(removeItem("k")).toBe(true);
    expect(readItem("k")).toBeNull();
  });

  it("a blocked storage reads as absent and refuses every write", () => {
    localStorage.setItem("k", "kept");
    for (const m of ["getItem", "setItem", "removeItem"] as const) {
      vi.spyOn(Storage.prototype, m).mockImplementation(() => {
        throw new DOMException("blocked", "SecurityError");
      });
    }
    expect(readItem("k")).toBeNull();
    expect(writeItem("k", "new")).toBe(false);
    expect(removeItem("k")).toBe(false);
    vi.restoreAllMocks();
    expect(localStorage.getItem("k")).toBe("kept");
  });

  it("a page without local storage reads as absent", () => {
    vi.stubGlobal("localStorage", undefined);
    try {
      expect(readItem("k")).toBeNull();
      expect(writeItem("k", "v")).toBe(false);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
