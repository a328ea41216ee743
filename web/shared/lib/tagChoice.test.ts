import { describe, expect, it } from "vitest";
import type { Tag } from "../../store/types";
import { popoverPlacement, stagedTags, toggleStaged } from "./tagChoice";

describe("tag picker staging", () => {
  it("keeps the committed order, drops unticked ids and appends new ones in ticking order", () => {
    let staged = ["gone", "a", "b"];
    for (const id of ["a", "d", "c", "a"]) staged = toggleStaged(staged, id);
    expect(staged).toEqual(["gone", "b", "d", "c", "a"]);
  });

  it("lists staged tags in the store's order", () => {
    const tags = ["old", "mid", "new"].map((id, i): Tag => ({
      id,
      name: id,
      color: "#ef4444",
      categoryId: "cat-1",
      createdAt: i,
    }));
    expect(stagedTags(tags, ["new", "gone", "old"]).map((t) => t.id)).toEqual(["old", "new"]);
  });

  it.each([
    ["room to the right", 100, 1920, 0, 440],
    ["near the right edge", 1700, 1920, -228, 440],
    ["in the 400 px panel", 24, 400, -16, 384],
    ["trigger far right in the panel", 300, 400, -292, 384],
  ])("popover %s", (_name, left, viewport, offset, width) => {
    const p = popoverPlacement(left, viewport);
    expect(p).toEqual({ left: offset, width });
    expect(left + p.left).toBeGreaterThanOrEqual(8);
    expect(left + p.left + p.width).toBeLessThanOrEqual(viewport - 8);
  });
});
