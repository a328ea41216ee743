import { afterEach, describe, expect, it } from "vitest";
import { formatBytes, measureStorage, textBytes } from "./storageUsage";

afterEach(() => localStorage.clear());

describe("storage as WebKit counts it", () => {
  it.each([
    ["", 0],
    ["sw-entries", 10],
    ["café é", 6],
    ["ÿ".repeat(7), 7],
    ['{"content":"周报"}', 32],
    ["a€", 4],
    ["😀", 4],
  ])("%j costs %i bytes", (text, bytes) => {
    expect(textBytes(text)).toBe(bytes);
  });

  it("counts every key and value, the records apart, and lists the copies kept", () => {
    localStorage.setItem("sw-entries", '[{"content":"周报"}]');
    localStorage.setItem("sw-tags", "[]");
    localStorage.setItem("sw-theme", "amber");
    localStorage.setItem("sw-tags-unreadable", "{broken");
    localStorage.setItem("sw-data-backup-5", "{}");
    localStorage.setItem("sw-backup-3", "{}");
    const u = measureStorage();
    expect(u.records).toBe(10 + 18 * 2 + 7 + 2);
    expect(u.used).toBe(u.records + 8 + 5 + 18 + 7 + 16 + 2 + 11 + 2);
    expect(u.copies).toEqual([
      { key: "sw-backup-3", bytes: 13 },
      { key: "sw-data-backup-5", bytes: 18 },
      { key: "sw-tags-unreadable", bytes: 25 },
    ]);
  });

  it.each([
    [12, "12 B"],
    [2048, "2 KB"],
    [5 * 1024 * 1024, "5.0 MB"],
    [40 * 1024 * 1024 * 1024, "40.0 GB"],
  ])("writes %i bytes as %s", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});
