import { describe, expect, it } from "vitest";
import { cutText } from "./textLimits";

describe("cutText", () => {
  it.each([
    ["公告", 2, "公告"],
    ["系统维护通知", 4, "系统维护…"],
    // "😀" is two code units: it is kept whole or left out whole.
    ["ab😀cd", 4, "ab😀…"],
    ["ab😀cd", 3, "ab…"],
  ])("%j to %i", (text, max, cut) => {
    expect(cutText(text, max)).toBe(cut);
  });
});
