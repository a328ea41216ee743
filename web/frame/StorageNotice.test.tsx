import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SAVE_ERROR_TEXTS, resetAppStoreForTests, useAppStore } from "../store/appStore";
import { applyStorageEvent, refreshUsage, resetStorageStateForTests } from "../store/storageState";
import { STORAGE_QUOTA_BYTES } from "../store/storageUsage";
import { fakeShellStorage } from "../store/testing";
import { QUOTA_HINT, RECOVERED_TEXT, StorageNotice, lowDiskText } from "./StorageNotice";

const refuseWrites = () =>
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
    throw new DOMException("full", "QuotaExceededError");
  });

describe("StorageNotice", () => {
  beforeEach(() => {
    localStorage.clear();
    resetAppStoreForTests();
    resetStorageStateForTests();
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it("shows a refused save until a later save lands", async () => {
    render(<StorageNotice />);
    expect(screen.queryByTestId("storage-notices")).toBeNull();
    refuseWrites();
    await act(() => useAppStore.getState().addEntry("一条", []));
    expect(screen.getByRole("alert")).toHaveTextContent(`${SAVE_ERROR_TEXTS.quota}。${QUOTA_HINT}`);
    await act(() => useAppStore.getState().addTag("标签", "#ef4444", "cat-1"));
    expect(screen.getByRole("alert")).toBeInTheDocument();
    vi.restoreAllMocks();
    await act(() => useAppStore.getState().addEntry("一条", []));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("says when the disk takes no saves, and when it does again", async () => {
    render(<StorageNotice />);
    act(() => applyStorageEvent({ writable: false, message: "磁盘空间不足：只剩 2.0 MB" }));
    expect(screen.getByRole("alert")).toHaveTextContent("磁盘空间不足：只剩 2.0 MB");
    act(() => applyStorageEvent({ writable: true, message: "" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent(RECOVERED_TEXT);
    await userEvent.click(screen.getByRole("button", { name: "关闭提示" }));
    expect(screen.queryByTestId("storage-notices")).toBeNull();
  });

  // Chinese text costs two bytes a character.
  it.each([
    [0.79, false],
    [0.81, true],
  ])("at %d of the storage warns: %s", async (share, warns) => {
    localStorage.setItem("sw-gantt-tasks", "任".repeat(Math.round((share * STORAGE_QUOTA_BYTES) / 2)));
    render(<StorageNotice />);
    await act(async () => refreshUsage());
    if (warns) expect(screen.getByRole("status")).toHaveTextContent(/本地存储已用 81%（4\.\d MB \/ 5\.0 MB）/);
    else expect(screen.queryByTestId("storage-notices")).toBeNull();
  });

  // The browser's quota does not bound the program's own database.
  it.each([
    [10 * 1024 * 1024, false],
    [8 * 1024 * 1024, false],
    [2 * 1024 * 1024, true],
  ])("in the program with %d bytes left on the disk warns: %s", async (free, warns) => {
    fakeShellStorage();
    try {
      localStorage.setItem("sw-gantt-tasks", "任".repeat(Math.round((0.9 * STORAGE_QUOTA_BYTES) / 2)));
      render(<StorageNotice />);
      await act(async () => refreshUsage());
      act(() =>
        applyStorageEvent({
          writable: true,
          message: "",
          records_bytes: 4_000_000,
          free_bytes: free,
          records_path: "/home/u/.local/share/scribwell/records.db",
          warn_below_bytes: 8 * 1024 * 1024,
        }),
      );
      if (warns) expect(screen.getByRole("status")).toHaveTextContent(lowDiskText("2.0 MB"));
      else expect(screen.queryByTestId("storage-notices")).toBeNull();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
