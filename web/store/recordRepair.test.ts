import { describe, expect, it } from "vitest";
import { clampProgress, repairCategoryRecord, repairEntry, repairTagRecord } from "./recordRepair";
import type { Entry } from "./types";

const good: Entry = {
  id: "e1",
  content: "写周报",
  heading: "周报",
  tags: ["t1", "t2"],
  category: "plan",
  progress: 40,
  priority: "important",
  dueDate: "2026-08-03",
  date: "2026-07-29",
  createdAt: new Date(2026, 6, 29, 10, 0).getTime(),
  updatedAt: new Date(2026, 6, 29, 11, 0).getTime(),
  order: 0,
};

const fresh = () => "fresh-id";

describe("repairEntry", () => {
  it("hands a well-formed record back as it is", () => {
    expect(repairEntry(good, fresh)).toBe(good);
    const plain = { ...good };
    delete plain.heading;
    delete plain.dueDate;
    delete plain.updatedAt;
    expect(repairEntry(plain, fresh)).toBe(plain);
  });

  // Each hostile field, alone on an otherwise good record, and what it becomes.
  it.each<[string, Record<string, unknown>, Partial<Entry> | "drop", keyof Entry]>([
    ["an unknown category", { category: "idea" }, { category: "progress" }, "category"],
    ["a category of another type", { category: 2 }, { category: "progress" }, "category"],
    ["an unknown priority", { priority: "urgent" }, { priority: "normal" }, "priority"],
    ["no priority", { priority: undefined }, { priority: "normal" }, "priority"],
    ["progress above 100", { progress: 250 }, { progress: 100 }, "progress"],
    ["progress below 0", { progress: -3 }, { progress: 0 }, "progress"],
    ["a fraction of progress", { progress: 55.5 }, { progress: 56 }, "progress"],
    ["progress as a number's text", { progress: " 40 " }, { progress: 40 }, "progress"],
    ["progress as other text", { progress: "40; width: 9999px" }, { progress: 0 }, "progress"],
    ["progress that is no number", { progress: null }, { progress: 0 }, "progress"],
    ["progress as true", { progress: true }, { progress: 0 }, "progress"],
    ["tags as one text", { tags: "t1" }, { tags: [] }, "tags"],
    ["tags of other types, twice", { tags: ["a", "a", 3, null] }, { tags: ["a"] }, "tags"],
    ["content that is no text", { content: null }, { content: "" }, "content"],
    ["a date of another form", { date: "2026/07/29" }, { date: "2026-07-29" }, "date"],
    ["a date that is no day", { date: "2026-02-30" }, { date: "2026-07-29" }, "date"],
    ["a date carrying markup", { date: '2026-07-29" style="x' }, { date: "2026-07-29" }, "date"],
    ["a date as a number", { date: 20260729 }, { date: "2026-07-29" }, "date"],
    ["a due date carrying markup", { dueDate: "2026-08-03<b>" }, "drop", "dueDate"],
    ["an empty due date", { dueDate: "" }, "drop", "dueDate"],
    ["an empty heading", { heading: "" }, "drop", "heading"],
    ["a heading that is no text", { heading: 4 }, "drop", "heading"],
    ["a stamp that is no number", { updatedAt: "soon" }, "drop", "updatedAt"],
    ["a creation time that is no number", { createdAt: "soon", date: "bad" }, { createdAt: 0, date: "" }, "createdAt"],
    ["an empty id", { id: "" }, { id: "fresh-id" }, "id"],
    ["a number as id", { id: 7 }, { id: "7" }, "id"],
  ])("%s", (_name, bad, becomes, field) => {
    const out = repairEntry({ ...good, ...bad }, fresh);
    // Every other field is kept as it was.
    const expected: Record<string, unknown> = { ...good, ...(becomes === "drop" ? {} : becomes) };
    if (becomes === "drop") delete expected[field];
    expect(out).toEqual(expected);
  });

  // A due date is kept only as a calendar day in YYYY-MM-DD.
  it.each([
    ["2026-03-09", "2026-03-09"],
    ["2026-03-09T00:00", undefined],
    ["2026-03-09\n<b>", undefined],
    ['2026-03-09" style="x', undefined],
    [" 2026-03-09", undefined],
    ["x2026-03-09", undefined],
    ["2026-3-9", undefined],
    ["2026-13-01", undefined],
    [20260309, undefined],
    [null, undefined],
  ])("a due date %j is %j", (dueDate, out) => {
    expect(repairEntry({ ...good, dueDate }, fresh)?.dueDate).toBe(out);
  });

  it.each([null, "entry", 7, ["e1"]])("drops %j, which is no record", (value) => {
    expect(repairEntry(value, fresh)).toBeNull();
  });
});

describe("clampProgress", () => {
  it.each([
    [55, 55],
    [55.5, 56],
    [-1, 0],
    [101, 100],
    ["40", 40],
    [" 40 ", 40],
    ["", 0],
    ["40%", 0],
    ["40; width: 9999px", 0],
    [NaN, 0],
    [Infinity, 0],
    [null, 0],
    [undefined, 0],
    [true, 0],
  ])("%j is %j", (value, out) => {
    expect(clampProgress(value)).toBe(out);
  });
});

describe("tags and categories", () => {
  it.each([
    ["a tag", repairTagRecord, { name: "x", color: "#000000", categoryId: "c", createdAt: 1 }],
    ["a category", repairCategoryRecord, { name: "x", order: 1, createdAt: 1 }],
  ])("%s from the server gets a fresh id", (_name, repair, record) => {
    let n = 0;
    const fresh = () => `fresh-${++n}`;
    expect(repair({ ...record, id: "" }, fresh)?.id).toBe("fresh-1");
    expect(repair(record, fresh)?.id).toBe("fresh-2");
    expect(repair({ ...record, id: 7 }, fresh)?.id).toBe("7");
  });
});
