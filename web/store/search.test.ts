import { describe, expect, it } from "vitest";
import { matchesLowered } from "./search";

describe("matchesLowered", () => {
  it.each([
    ["team meeting", "tmm", true],
    ["abc", "acb", false],
    ["abc", "", true],
    ["", "", true],
    ["", "a", false],
    ["weekly report", "wr", true],
    ["weekly report", "w r", true],
    ["weeklyreport", "w r", false],
    ["周报汇总提交", "周提", true],
    ["周报汇总提交", "提周", false],
    ["aab", "aab", true],
    ["ab", "abb", false],
    ["emoji 😀 here", "😀h", true],
  ])("matchesLowered(%j, %j) is %s", (text, query, expected) => {
    expect(matchesLowered(text, query)).toBe(expected);
  });
});
