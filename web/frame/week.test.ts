import { describe, expect, it } from "vitest";
import { weekLabel } from "./week";

describe("weekLabel", () => {
  it.each([
    ["2026-07-27", "2026-08-02", "2026-W31 · 7/27 - 8/2"],
    ["2025-12-29", "2026-01-04", "2026-W1 · 12/29 - 1/4"],
    ["2026-12-28", "2027-01-03", "2026-W53 · 12/28 - 1/3"],
    ["2027-01-04", "2027-01-10", "2027-W1 · 1/4 - 1/10"],
  ])("%s..%s", (start, end, label) => {
    expect(weekLabel(start, end)).toBe(label);
  });
});
