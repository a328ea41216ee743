import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { formatReportInput } from "./aiInput";
import { entryOf } from "./entryFixture";
import { buildReportData } from "./stats";
import type { Entry, Tag } from "./types";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 6, 29, 10, 0));
});
afterEach(() => {
  vi.useRealTimers();
});

let seq = 1000;
function entry(over: Partial<Entry>): Entry {
  seq--;
  return entryOf({ id: `e${seq}`, content: `内容${seq}`, date: "2026-07-29", createdAt: seq, ...over });
}
const tagList: Tag[] = [
  { id: "m", name: "会议", color: "#10b981", categoryId: "cat-1", createdAt: 1 },
  { id: "b", name: "预算", color: "#14b8a6", categoryId: "cat-1", createdAt: 2 },
  { id: "m2", name: "会议", color: "#000000", categoryId: "cat-1", createdAt: 3 },
  { id: "blank", name: "", color: "#111111", categoryId: "cat-1", createdAt: 4 },
  { id: "nocolor", name: "无色", color: "", categoryId: "cat-1", createdAt: 5 },
];
const tagMap = new Map(tagList.map((t) => [t.id, t]));
const WEEK = ["2026-07-27", "2026-08-02"] as const;

const HEAD_EMPTY = "## 时间范围: 2026-06-01 ~ 2026-06-30\n总条目: 0, 完成率: 0%, 重要: 0, 风险: 0";

describe("formatReportInput", () => {
  it("writes the entry line with its mark, tags, progress and due date", () => {
    const e = entry({
      heading: "周会",
      priority: "important",
      tags: ["m", "ghost"],
      progress: 40,
      dueDate: "2026-07-31",
    });
    const plain = entry({ content: "只有内容", heading: "" });
    const data = buildReportData([e, plain], tagList, ...WEEK);
    const text = formatReportInput(data, tagMap, "standard");
    expect(text.split("\n")).toEqual([
      "## 时间范围: 2026-07-27 ~ 2026-08-02",
      "总条目: 2, 完成率: 20%, 重要: 1, 风险: 0",
      "",
      "## 本周进展 (2条)",
      "- 【重要】周会 [会议, 未分类] (进度: 40%) 截止: 2026-07-31",
      "- 只有内容",
    ]);
  });

  it.each(["standard", "brief", "project"])("gives the header alone for a range without entries in %s", (template) => {
    const data = buildReportData([], tagList, "2026-06-01", "2026-06-30");
    expect(formatReportInput(data, tagMap, template)).toBe(HEAD_EMPTY);
  });

  it("standard: progress, then risks, then plans, newest first; unknown ids select it too", () => {
    const list = [
      entry({ category: "plan", content: "计划", progress: 100 }),
      entry({ category: "risk", content: "风险一", tags: ["ghost"] }),
      entry({ category: "progress", content: "进展" }),
      entry({ category: "risk", content: "风险二" }),
    ];
    const data = buildReportData(list, tagList, ...WEEK);
    const text = formatReportInput(data, tagMap, "standard");
    expect(text).toBe(
      [
        "## 时间范围: 2026-07-27 ~ 2026-08-02",
        "总条目: 4, 完成率: 25%, 重要: 0, 风险: 2",
        "",
        "## 本周进展 (1条)",
        "- 进展",
        "",
        "## 风险/问题 (2条)",
        "- 风险一 [未分类]",
        "- 风险二",
        "",
        "## 下周计划 (1条)",
        "- 计划 (进度: 100%)",
      ].join("\n"),
    );
    expect(formatReportInput(data, tagMap, "")).toBe(text);
    expect(formatReportInput(data, tagMap, "weekly")).toBe(text);
    expect(text.endsWith("\n")).toBe(false);
  });

  it("brief: the five newest progress items, the count of all important ones, short risk lines, no plans", () => {
    const progress = Array.from({ length: 7 }, (_, i) =>
      entry({ content: `P${i}`, priority: i === 0 ? "normal" : "important", tags: ["m"] }),
    );
    const list = [
      ...progress,
      entry({ category: "risk", heading: "漏水", priority: "important", tags: ["b"], progress: 50 }),
      entry({ category: "plan", content: "计划" }),
    ];
    const data = buildReportData(list, tagList, ...WEEK);
    const lines = formatReportInput(data, tagMap, "brief").split("\n");
    expect(lines.slice(2)).toEqual([
      "",
      "## 本周关键事项",
      "- P0 [会议]",
      "- 【重要】P1 [会议]",
      "- 【重要】P2 [会议]",
      "- 【重要】P3 [会议]",
      "- 【重要】P4 [会议]",
      "",
      "重点标记: 6 项标记为重要",
      "",
      "## 风险速报",
      "- 漏水",
    ]);
  });

  it("brief: no important mark line when no progress entry is important", () => {
    const data = buildReportData([entry({ content: "P" })], tagList, ...WEEK);
    expect(formatReportInput(data, tagMap, "brief")).not.toContain("重点标记");
  });

  it("project: groups by tag name, largest first, with the group's own colour and average", () => {
    const list = [
      entry({ content: "A与B", tags: ["m", "b"], progress: 50 }),
      entry({ content: "双会议", tags: ["m", "m2"], progress: 25, category: "risk" }),
      entry({ content: "只有B", tags: ["b"], progress: 0, category: "plan" }),
      entry({ content: "无名", tags: ["blank", "ghost"] }),
      entry({ content: "无色", tags: ["nocolor"], progress: 5 }),
      entry({ content: "无标签风险", category: "risk" }),
      entry({ content: "无标签", progress: 100 }),
    ];
    const data = buildReportData(list, tagList, ...WEEK);
    const lines = formatReportInput(data, tagMap, "project").split("\n");
    expect(lines.slice(2)).toEqual([
      "",
      "## 项目: 会议 | 平均进度: 33% | 颜色: #10b981",
      "- A与B [会议, 预算] (进度: 50%)",
      "- 双会议 [会议, 会议] (进度: 25%)",
      "- 双会议 [会议, 会议] (进度: 25%)",
      "",
      "## 项目: 预算 | 平均进度: 25% | 颜色: #14b8a6",
      "- A与B [会议, 预算] (进度: 50%)",
      "- 只有B [预算]",
      "",
      "## 项目: 无色 | 平均进度: 5% | 颜色: #6c8cff",
      "- 无色 [无色] (进度: 5%)",
      "",
      "## 未分类条目",
      "- 无标签 (进度: 100%)",
      "- 无标签风险",
    ]);
    expect(lines.join("\n")).not.toContain("无名");
  });

  it("project: a tag map given as a plain object works the same", () => {
    const data = buildReportData([entry({ tags: ["b", "constructor"] })], tagList, ...WEEK);
    const asObject = Object.fromEntries(tagList.map((t) => [t.id, t]));
    expect(formatReportInput(data, asObject, "project")).toBe(formatReportInput(data, tagMap, "project"));
    expect(formatReportInput(data, asObject, "standard")).toContain("[预算, 未分类]");
  });

  it("executive: key figures, the week's tags, important progress, all risks and important plans", () => {
    const list = [
      entry({ content: "重要进展", priority: "important", tags: ["m"], progress: 80 }),
      entry({ content: "普通进展", tags: ["m", "b"] }),
      entry({ content: "风险", category: "risk", date: "2026-07-28" }),
      entry({ content: "普通计划", category: "plan" }),
      entry({ content: "重要计划", category: "plan", priority: "important", dueDate: "2026-08-05" }),
    ];
    const data = buildReportData(list, tagList, ...WEEK);
    expect(formatReportInput(data, tagMap, "executive").split("\n")).toEqual([
      "## 时间范围: 2026-07-27 ~ 2026-08-02",
      "总条目: 5, 完成率: 16%, 重要: 2, 风险: 1",
      "",
      "## 关键指标",
      "- 总完成率: 16%",
      "- 重要事项: 2 项",
      "- 风险项: 1 项",
      "- 最忙日: 2026-07-29 (4条)",
      "",
      "## 标签分布",
      "- 会议: 2条",
      "- 预算: 1条",
      "",
      "## 重要进展",
      "- 【重要】重要进展 [会议] (进度: 80%)",
      "",
      "## 风险项 (需关注)",
      "- 风险",
      "",
      "## 下周关键事项",
      "- 【重要】重要计划 截止: 2026-08-05",
    ]);
  });

  it("executive: an empty week shows N/A; a past range still lists the current week's tags", () => {
    const empty = buildReportData([], tagList, ...WEEK);
    const text = formatReportInput(empty, tagMap, "executive");
    expect(text).toContain("- 最忙日: N/A (0条)");
    expect(text.endsWith("## 标签分布")).toBe(true);
    const past = buildReportData(
      [entry({ tags: ["b"] }), entry({ category: "plan", date: "2026-07-01" })],
      tagList,
      "2026-07-01",
      "2026-07-05",
    );
    const lines = formatReportInput(past, tagMap, "executive").split("\n");
    expect(lines.slice(-4)).toEqual(["## 标签分布", "- 预算: 1条", "", "## 下周关键事项"]);
  });

  it("keeps entry texts as they are, line feeds included", () => {
    const data = buildReportData([entry({ content: "第一行\n- 子项 <b>&", heading: undefined })], tagList, ...WEEK);
    expect(formatReportInput(data, tagMap, "standard")).toContain("- 第一行\n- 子项 <b>&");
  });
});
