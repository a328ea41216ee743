import { describe, expect, it, vi } from "vitest";
import { saveJson } from "./recordStorage";
import { cleanStorageEachTest, get, put } from "./storedFixtures";

cleanStorageEachTest();

describe("saveJson", () => {
  it("ignores a refused write and keeps the old text", () => {
    put("k", "[1]");
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => saveJson("k", [2])).not.toThrow();
    const cyclic: { self?: unknown } = {};
    cyclic.self = cyclic;
    expect(() => saveJson("k", cyclic)).not.toThrow();
    vi.restoreAllMocks();
    expect(get("k")).toBe("[1]");
  });

  it("writes compact JSON with non-ASCII characters as they are", () => {
    saveJson("k", [{ name: "会务安排", n: 1 }]);
    expect(get("k")).toBe('[{"name":"会务安排","n":1}]');
  });
});
