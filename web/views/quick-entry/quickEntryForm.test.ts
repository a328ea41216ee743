import { describe, expect, it } from "vitest";
import {
  addEntryArgs,
  contentTemplate,
  isClick,
  progressForCategory,
  resizeStart,
  resizedSize,
  statusColor,
} from "./quickEntryForm";
import type { QuickEntryFields } from "./quickEntryForm";

describe("contentTemplate", () => {
  it.each([
    [new Date(2026, 2, 5, 9, 7), "录入时间: 2026年3月5日 09:07"],
    [new Date(2026, 11, 31, 23, 59), "录入时间: 2026年12月31日 23:59"],
    [new Date(2027, 0, 1, 0, 0), "录入时间: 2027年1月1日 00:00"],
  ])("stamps %s in local time", (now, first) => {
    expect(contentTemplate(now)).toBe(`${first}\n事件: \n负责人：`);
  });
});

describe("addEntryArgs", () => {
  const base: QuickEntryFields = {
    content: "  写周报\n  第二行 \n",
    heading: "",
    tags: ["t1", "t2"],
    category: "progress",
    priority: "normal",
    progress: 0,
    dueDate: "",
  };

  it.each<[string, Partial<QuickEntryFields>, unknown[]]>([
    [
      "trims content, keeps inner line breaks, keeps progress 0",
      {},
      ["写周报\n  第二行", ["t1", "t2"], "progress", undefined, undefined, "normal", undefined, 0],
    ],
    [
      "drops a blank heading",
      { heading: "   " },
      ["写周报\n  第二行", ["t1", "t2"], "progress", undefined, undefined, "normal", undefined, 0],
    ],
    [
      "trims a heading and passes the due date",
      { heading: " 标题 ", dueDate: "2026-07-31", category: "risk", priority: "important", progress: 75 },
      ["写周报\n  第二行", ["t1", "t2"], "risk", undefined, "标题", "important", "2026-07-31", 75],
    ],
  ])("%s", (_name, change, expected) => {
    expect(addEntryArgs({ ...base, ...change })).toEqual(expected);
  });
});

describe("floating ball click or drag", () => {
  it.each([
    [4, 4, true],
    [-4, -4, true],
    [0, 0, true],
    [5, 0, false],
    [0, 5, false],
    [-5, 0, false],
    [30, 30, false],
  ])("moved %i,%i → click %s", (dx, dy, click) => {
    expect(isClick({ x: 100, y: 100 }, { x: 100 + dx, y: 100 + dy })).toBe(click);
  });
});

describe("progressForCategory", () => {
  it("gives 100 for progress and 0 for plan and risk", () => {
    expect([progressForCategory("progress"), progressForCategory("plan"), progressForCategory("risk")]).toEqual([
      100, 0, 0,
    ]);
  });
});

describe("statusColor", () => {
  it.each([
    [0, "var(--text-muted)"],
    [39, "var(--text-muted)"],
    [40, "var(--warning)"],
    [79, "var(--warning)"],
    [80, "var(--success)"],
    [100, "var(--success)"],
  ])("progress %i", (value, colour) => expect(statusColor(value)).toBe(colour));
});

describe("dialog resize", () => {
  it("never goes below 500 by 400 and starts from the rendered size, else the stored one, else 750 by 400", () => {
    expect(resizedSize({ width: 750, height: 500 }, -400, -300)).toEqual({ width: 500, height: 400 });
    expect(resizedSize({ width: 750, height: 500 }, 50, 20)).toEqual({ width: 800, height: 520 });
    expect(resizeStart({ width: 700, height: 600 }, { width: 0, height: 0 })).toEqual({ width: 700, height: 600 });
    expect(resizeStart(null, { width: 640, height: 0 })).toEqual({ width: 640, height: 400 });
    expect(resizeStart({ width: 0, height: 0 }, { width: 0, height: 0 })).toEqual({ width: 750, height: 400 });
  });
});
