import { beforeEach, describe, expect, it, vi } from "vitest";
import { DELETIONS_KEY, clearPendingDeletions, pendingDeletions, recordDeletion, resetSyncForTests } from "./syncBooks";
import { resetAppStoreForTests } from "./appStore";

beforeEach(() => {
  localStorage.clear();
  resetSyncForTests();
  resetAppStoreForTests();
});

describe("pending deletions", () => {
  it("are stored at once, so they outlive the page, and a second deletion adds a second tombstone", () => {
    recordDeletion("entry", "a", 5);
    recordDeletion("entry", "a", 6);
    expect(JSON.parse(localStorage.getItem(DELETIONS_KEY) ?? "null")).toEqual([
      { type: "entry", id: "a", updatedAt: 5 },
      { type: "entry", id: "a", updatedAt: 6 },
    ]);
    resetSyncForTests();
    expect(pendingDeletions()).toHaveLength(2);
  });

  it("pick up what another window stored, and clear only what a push sent", () => {
    recordDeletion("tag", "t", 1);
    localStorage.setItem(
      DELETIONS_KEY,
      JSON.stringify([...pendingDeletions(), { type: "entry", id: "other", updatedAt: 2 }]),
    );
    const sent = pendingDeletions();
    expect(sent.map((t) => t.id)).toEqual(["t", "other"]);
    recordDeletion("tagCategory", "c", 3);
    clearPendingDeletions(sent);
    expect(pendingDeletions()).toEqual([{ type: "tagCategory", id: "c", updatedAt: 3 }]);
  });

  it("survive a storage that refuses them, for the page's life", () => {
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    recordDeletion("entry", "a", 1);
    setItem.mockRestore();
    expect(localStorage.getItem(DELETIONS_KEY)).toBeNull();
    expect(pendingDeletions()).toEqual([{ type: "entry", id: "a", updatedAt: 1 }]);
  });

  it("skip stored items that are no tombstones", () => {
    localStorage.setItem(
      DELETIONS_KEY,
      '[null,{"type":"entry","id":"a","updatedAt":1},{"type":"x","id":"b","updatedAt":2}]',
    );
    expect(pendingDeletions()).toEqual([{ type: "entry", id: "a", updatedAt: 1 }]);
  });
});
