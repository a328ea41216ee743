import { describe, expect, it } from "vitest";
import { DEFAULT_TAG_COLOR, safeColor, safeText, validTags } from "./safeValues";
import type { Tag } from "../../store/types";

describe("safeColor", () => {
  it.each([
    ["#10B981", "#10B981"],
    ["#abcdef", "#abcdef"],
    ["#10B9810", DEFAULT_TAG_COLOR],
    ["#10B981; background: url(x)", DEFAULT_TAG_COLOR],
    ['#10B981" onmouseover="alert(1)', DEFAULT_TAG_COLOR],
    ["#10B981\n", DEFAULT_TAG_COLOR],
    [" #10B981", DEFAULT_TAG_COLOR],
    ["x#10B981", DEFAULT_TAG_COLOR],
    ["#10B98", DEFAULT_TAG_COLOR],
    ["#10B98G", DEFAULT_TAG_COLOR],
    ["red", DEFAULT_TAG_COLOR],
    ["", DEFAULT_TAG_COLOR],
    [null, DEFAULT_TAG_COLOR],
    [0x10b981, DEFAULT_TAG_COLOR],
    [["#10B981"], DEFAULT_TAG_COLOR],
  ])("safeColor(%j) is %j", (value, out) => {
    expect(safeColor(value)).toBe(out);
  });

  it("falls back to the colour it is given", () => {
    expect(safeColor("nope", "#000000")).toBe("#000000");
  });
});

describe("safeText", () => {
  it.each([
    ["周报", "周报"],
    [null, ""],
    [undefined, ""],
    [7, "7"],
    [{}, "[object Object]"],
  ])("safeText(%j) is %j", (value, out) => {
    expect(safeText(value)).toBe(out);
  });
});

it("validTags keeps only tags with a text id, whatever the list holds", () => {
  const tag = { id: "t1", name: "项目", color: "#10B981" } as Tag;
  const list = [tag, null, "t2", { id: 3 }, { name: "无" }] as unknown as Tag[];
  expect(validTags(list)).toEqual([tag]);
  expect(validTags("not a list" as unknown as Tag[])).toEqual([]);
});
