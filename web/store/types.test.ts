import { afterEach, describe, expect, it, vi } from "vitest";
import { CATEGORY_COLORS, CATEGORY_LABELS, CATEGORY_ORDER, newId } from "./types";

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("newId", () => {
  it("gives a lower-case version 4 UUID", () => {
    const ids = new Set(Array.from({ length: 50 }, newId));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it.each([
    ["without randomUUID", {}],
    [
      "when randomUUID throws",
      {
        randomUUID: () => {
          throw new Error("insecure context");
        },
      },
    ],
    ["without crypto", undefined],
  ])("falls back to xxxx-xxxx-xxxx %s", (_name, crypto) => {
    vi.stubGlobal("crypto", crypto);
    const id = newId();
    expect(id).toHaveLength(14);
    expect(id).toMatch(/^[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}$/);
  });
});

describe("category vocabulary", () => {
  it("is fixed and read-only", () => {
    expect(CATEGORY_ORDER).toEqual(["progress", "plan", "risk"]);
    expect(CATEGORY_LABELS).toEqual({ progress: "本周进展", plan: "下周计划", risk: "风险/问题" });
    expect(CATEGORY_COLORS.risk).toEqual({
      text: "#f87171",
      bg: "rgba(239,68,68,0.08)",
      border: "rgba(239,68,68,0.20)",
      dot: "#ef4444",
    });
    expect(CATEGORY_COLORS.progress.dot).toBe("#10b981");
    expect(CATEGORY_COLORS.plan.text).toBe("#60a5fa");
    expect(
      Object.isFrozen(CATEGORY_ORDER) && Object.isFrozen(CATEGORY_LABELS) && Object.isFrozen(CATEGORY_COLORS.plan),
    ).toBe(true);
  });
});
