import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  buildReportModel,
  filterReportEntries,
  reportRange,
  summarizeTagProgress,
  tagAverage,
  type RangeKind,
} from "./reportData";
import { repairEntry, repairList } from "../../store/recordRepair";
import { tagMapOf } from "../../store/stats";
import { progressLevel } from "../../shared/lib/progress";
import { entry, TAGS, WEEK } from "./reportFixture";
import { markStoreEntries, resetEntryOrderCache } from "../../store/entryOrder";
import { addDays } from "../../store/dates";
import type { Entry } from "../../store/types";

describe("reportRange", () => {
  it.each<[string, RangeKind, string, string, string, string]>([
    ["this week, midweek", "this-week", "2026-07-22", "2026-07-20", "2026-07-26", ""],
    ["this week on a Sunday", "this-week", "2026-07-26", "2026-07-20", "2026-07-26", ""],
    ["last week on a Monday", "last-week", "2026-07-27", "2026-07-20", "2026-07-26", ""],
    ["last week across the year end", "last-week", "2027-01-05", "2026-12-28", "2027-01-03", ""],
    ["this week across the year end", "this-week", "2027-01-01", "2026-12-28", "2027-01-03", ""],
    ["last week from early January", "last-week", "2027-01-02", "2026-12-21", "2026-12-27", ""],
    ["custom, as typed", "custom", "2026-07-22", "2026-08-01", "2026-07-01", "custom"],
  ])("%s", (_name, kind, today, start, end, custom) => {
    const r = custom ? reportRange(kind, today, start, end) : reportRange(kind, today, "x", "y");
    expect(r).toEqual({ start, end });
  });
});

const ids = (list: { content: string }[]) => list.map((e) => e.content);

describe("filterReportEntries", () => {
  const week = { start: "2026-07-20", end: "2026-07-26" };

  it("keeps the range, newest date first, later creation first on one day", () => {
    expect(ids(filterReportEntries(WEEK, week, null))).toEqual([
      "上线",
      "服务器不稳定",
      "修复 <bug> & 测试",
      "完成表单\n接入接口",
      "评审",
    ]);
  });

  it.each([
    ["a tag", "t1", ["修复 <bug> & 测试", "完成表单\n接入接口"]],
    ["an id no tag has", "ghost", ["服务器不稳定"]],
    ["a tag nobody carries", "t9", []],
  ])("filters by %s", (_n, tag, expected) => {
    expect(ids(filterReportEntries(WEEK, week, tag))).toEqual(expected);
  });

  it.each([
    ["start after end", { start: "2026-07-26", end: "2026-07-20" }, 0],
    ["cleared start bounds nothing", { start: "", end: "2026-07-21" }, 2],
    ["cleared end admits nothing", { start: "2026-07-20", end: "" }, 0],
    ["one day", { start: "2026-07-22", end: "2026-07-22" }, 2],
  ])("%s", (_n, range, count) => {
    expect(filterReportEntries(WEEK, range, null)).toHaveLength(count);
  });

  it("reads records of the wrong shape as the store repaired them", () => {
    const bad = [
      { id: "x", date: 20260722, tags: "t1" },
      { id: "y", date: "2026-07-22", tags: null, progress: "55.6", createdAt: "soon" },
    ] as never[];
    const out = filterReportEntries(repairList(bad, repairEntry), week, null);
    expect(out).toHaveLength(1);
    expect(out[0]).toMatchObject({ tags: [], progress: 56, createdAt: 0, content: "" });
  });
});

describe("filterReportEntries over the store's list", () => {
  // Two years of history around the fixture's week; the entries outside a
  // range count every read of their text.
  const reads = { count: 0 };
  const history: Entry[] = [...WEEK];
  for (let i = 0; i < 700; i++) {
    const e = entry({ id: `h${i}`, date: addDays("2026-07-19", -i), createdAt: i, tags: ["t1"] });
    Object.defineProperty(e, "content", {
      enumerable: true,
      get: () => {
        reads.count++;
        return `h${i}`;
      },
    });
    history.push(e);
  }
  beforeEach(() => {
    resetEntryOrderCache();
    markStoreEntries(history);
  });
  afterEach(resetEntryOrderCache);

  it.each([
    ["a week", { start: "2026-07-20", end: "2026-07-26" }, null],
    ["a quarter, one tag", { start: "2026-05-01", end: "2026-07-31" }, "t1"],
    ["a cleared start", { start: "", end: "2026-07-21" }, null],
    ["a cleared end", { start: "2026-07-20", end: "" }, null],
    ["start after end", { start: "2026-07-26", end: "2026-07-20" }, null],
  ])("gives what a pass over every entry gives: %s", (_n, range, tag) => {
    const plain = filterReportEntries([...history], range, tag);
    expect(filterReportEntries(history, range, tag)).toEqual(plain);
  });

  it("reads no entry outside the range", () => {
    reads.count = 0;
    expect(ids(filterReportEntries(history, { start: "2026-07-20", end: "2026-07-26" }, null))).toHaveLength(5);
    expect(reads.count).toBe(0);
  });
});

describe("report sections", () => {
  const model = buildReportModel(
    filterReportEntries(WEEK, { start: "2026-07-20", end: "2026-07-26" }, null),
    TAGS,
    "L",
    "2026-07-27",
  );

  it("splits by category and puts important plans first", () => {
    expect(ids(model.progressEntries)).toEqual(["修复 <bug> & 测试", "完成表单\n接入接口"]);
    expect(ids(model.riskEntries)).toEqual(["服务器不稳定"]);
    expect(ids(model.planEntries)).toEqual(["评审", "上线"]);
    expect(model.generatedOn).toBe("2026/7/27");
  });

  it("summarises tags by count, first sight breaking ties, unknown ids by id", () => {
    expect(model.tagProgress).toEqual([
      { tagName: "后端", color: "#3b82f6", count: 2, totalProgress: 60 },
      { tagName: "前端", color: "#ef4444", count: 2, totalProgress: 160 },
      { tagName: "ghost", color: "#6c8cff", count: 1, totalProgress: 0 },
    ]);
  });

  it("keeps two important plans in order ahead of an earlier normal one", () => {
    const plans = [
      entry({ id: "n", category: "plan", content: "n", date: "2026-07-25" }),
      entry({ id: "a", category: "plan", content: "a", priority: "important", date: "2026-07-24" }),
      entry({ id: "b", category: "plan", content: "b", priority: "important", date: "2026-07-21" }),
    ];
    const m = buildReportModel(
      filterReportEntries(plans, { start: "2026-07-20", end: "2026-07-26" }, null),
      [],
      "L",
      "2026-07-27",
    );
    expect(ids(m.planEntries)).toEqual(["a", "b", "n"]);
  });
});

describe("status thresholds", () => {
  it.each([
    [[80], 80, "正常", "ok"],
    [[79, 80], 80, "正常", "ok"], // 79.5 rounds up
    [[40], 40, "关注", "warn"],
    [[39, 39, 39, 39, 40], 39, "滞后", "block"], // 39.2
    [[39, 39, 39, 40, 40], 39, "滞后", "block"], // 39.4
    [[0], 0, "滞后", "block"],
    [[100], 100, "正常", "ok"],
  ])("progress %j averages %d: %s", (values, average, label, cls) => {
    const list = values.map((p, i) => entry({ id: `p${i}`, tags: ["t1"], progress: p }));
    const [row] = summarizeTagProgress(
      filterReportEntries(list, { start: "2026-07-20", end: "2026-07-26" }, null),
      tagMapOf(TAGS),
    );
    const got = tagAverage(row);
    expect(got.average).toBe(average);
    expect(got.level).toMatchObject({ label, cls });
  });

  it.each([
    [79.99, "关注"],
    [39.99, "滞后"],
  ])("an unrounded %d is %s", (p, label) => {
    expect(progressLevel(p).label).toBe(label);
  });
});
