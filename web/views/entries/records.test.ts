import { describe, expect, it } from "vitest";
import { cut } from "./records";

describe("text cuts count UTF-16 code units", () => {
  const units = (n: number) => "字".repeat(n);

  it.each([
    [40, 40, false],
    [41, 40, true],
    [140, 140, false],
    [141, 140, true],
  ])("a %i-unit text cut at %i", (length, at, cutOff) => {
    const out = cut(units(length), at);
    expect(out).toBe(cutOff ? `${units(at)}…` : units(length));
  });

  it("counts an emoji as two units", () => {
    expect(cut("😀".repeat(20), 40)).toBe("😀".repeat(20));
    expect(cut(`${"😀".repeat(20)}a`, 40)).toBe(`${"😀".repeat(20)}…`);
  });
});
