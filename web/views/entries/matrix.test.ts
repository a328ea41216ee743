import { describe, expect, it } from "vitest";
import { buildMatrixRows, matrixCounts, NONE_ROW } from "./matrix";
import { repairEntry, repairList } from "../../store/recordRepair";
import { entry, tag, week } from "./recordFixtures";

describe("matrix rows and counts", () => {
  const tags = [tag("b", 20), tag("a", 10), tag("idle", 5)];

  it("places entries by tag and category, untagged first and stray ids last", () => {
    const entries = [
      entry({ id: "both", tags: ["a", "b"], category: "risk", date: "2026-07-27" }),
      entry({ id: "none", tags: [], date: "2026-07-27" }),
      entry({ id: "stray", tags: ["gone"], category: "plan", date: "2026-08-02" }),
      entry({ id: "outside", tags: ["a"], date: "2026-08-03" }),
    ];
    const rows = buildMatrixRows(entries, tags, week, 1e12);
    expect(rows.map((r) => [r.tagId, r.tagName, r.tagColor])).toEqual([
      [NONE_ROW, "未分类", "#94a3b8"],
      ["a", "Ta", "#ef4444"],
      ["b", "Tb", "#ef4444"],
      ["gone", "gone", "#94a3b8"],
    ]);
    expect(rows[1].cells.risk.map((e) => e.id)).toEqual(["both"]);
    expect(rows[3].cells.plan.map((e) => e.id)).toEqual(["stray"]);
    expect(matrixCounts(rows, entries, week)).toEqual({ rowCount: 4, entryCount: 4, riskCount: 2, activeDays: 2 });
  });

  it("keeps the store's order inside a cell and the tag order on equal times", () => {
    const same = [tag("p", 7), tag("q", 7)];
    const entries = [entry({ id: "new", tags: ["q", "p"] }), entry({ id: "old", tags: ["q"] })];
    const rows = buildMatrixRows(entries, same, week);
    expect(rows.map((r) => r.tagId)).toEqual(["p", "q"]);
    expect(rows[1].cells.progress.map((e) => e.id)).toEqual(["new", "old"]);
  });

  it("shows nothing for a week without entries", () => {
    const rows = buildMatrixRows([entry({ date: "2026-07-26" })], tags, week);
    expect(rows).toEqual([]);
    expect(matrixCounts(rows, [], week)).toEqual({ rowCount: 0, entryCount: 0, riskCount: 0, activeDays: 0 });
  });

  it("places odd records as the store's repair step leaves them, and a tag colour that is no colour as neutral", () => {
    const odd = [
      { ...entry({}), tags: undefined },
      { ...entry({ tags: ["a", "a", 3] as unknown as string[] }), category: "idea", progress: 250 },
      { ...entry({}), content: null },
    ];
    const rows = buildMatrixRows(repairList(odd, repairEntry), [tag("a", 1, "red; background:url(x)")], week);
    expect(rows.map((r) => [r.tagId, r.tagColor, r.cells.progress.map((e) => e.progress)])).toEqual([
      [NONE_ROW, "#94a3b8", [0, 0]],
      ["a", "#94a3b8", [100]],
    ]);
  });
});
