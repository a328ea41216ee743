import { describe, expect, it } from "vitest";
import { fuzzyMatch } from "./search";

describe("fuzzyMatch", () => {
  it.each([
    ["Team Meeting", "tmm", true],
    ["abc", "acb", false],
    ["abc", "", true],
    ["", "", true],
    ["", "a", false],
    ["ABC", "abc", true],
    ["abc", "ABC", true],
    ["weekly report", "wr", true],
    ["weekly report", "w r", true],
    ["weeklyreport", "w r", false],
    ["周报汇总提交", "周提", true],
    ["周报汇总提交", "提周", false],
    ["aab", "aab", true],
    ["ab", "abb", false],
    ["ÄPFEL", "äp", true],
    ["emoji 😀 here", "😀h", true],
  ])("fuzzyMatch(%j, %j) is %s", (text, query, expected) => {
    expect(fuzzyMatch(text, query)).toBe(expected);
  });
});
