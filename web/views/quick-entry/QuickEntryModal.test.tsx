import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { SAVE_ERROR_TEXTS, resetAppStoreForTests, useAppStore } from "../../store/appStore";
import type { AppStore } from "../../store/appStore";
import { QuickEntryModal } from "./QuickEntryModal";
import { ConfirmHost } from "../../shared/ui/ConfirmDialog";
import { fakeShellStorage } from "../../store/testing";

const NOW = new Date(2026, 2, 5, 9, 7);
const storeAddEntry = useAppStore.getState().addEntry;

function open() {
  render(
    <>
      <QuickEntryModal />
      <ConfirmHost />
    </>,
  );
  act(() => useAppStore.getState().setQuickEntryOpen(true));
  return screen.getByRole("dialog", { name: "快捷录入" });
}

const text = () => screen.getByPlaceholderText<HTMLTextAreaElement>(/^输入 .+ 的内容，支持 Markdown 格式…$/);
const saveButton = () => screen.getByRole("button", { name: "保存 · Ctrl+Enter" });

describe("QuickEntryModal", () => {
  let addEntry: ReturnType<typeof vi.fn<AppStore["addEntry"]>>;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(NOW);
    localStorage.clear();
    resetAppStoreForTests();
    addEntry = vi.fn<AppStore["addEntry"]>(() => Promise.resolve(true));
    useAppStore.setState({ addEntry });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it("opens with the stamped template and saves it untouched: trimmed, today, no heading or due date, progress 0", async () => {
    open();
    expect(text().value).toBe("录入时间: 2026年3月5日 09:07\n事件: \n负责人：");
    expect(screen.getByLabelText<HTMLInputElement>("日期").value).toBe("2026-03-05");
    await userEvent.setup().click(saveButton());
    expect(addEntry).toHaveBeenCalledWith(
      "录入时间: 2026年3月5日 09:07\n事件: \n负责人：",
      [],
      "progress",
      undefined,
      undefined,
      "normal",
      undefined,
      0,
    );
    expect(useAppStore.getState().quickEntryOpen).toBe(false);
  });

  it("hands over what was chosen: trimmed text and heading, due date, category, priority and progress", async () => {
    const user = userEvent.setup();
    open();
    await user.clear(text());
    await user.type(text(), "  第一行{Enter}第二行  ");
    await user.click(screen.getByRole("radio", { name: "风险/问题" }));
    await user.click(screen.getByRole("radio", { name: "重要" }));
    await user.type(screen.getByLabelText("小标题"), "  服务器告警 ");
    fireEvent.change(screen.getByLabelText("日期"), { target: { value: "2026-03-09" } });
    await user.click(screen.getByRole("button", { name: "75%" }));
    await user.type(text(), "{Control>}{Enter}{/Control}");
    expect(addEntry).toHaveBeenCalledTimes(1);
    expect(addEntry.mock.calls[0]).toEqual([
      "第一行\n第二行",
      [],
      "risk",
      undefined,
      "服务器告警",
      "important",
      "2026-03-09",
      75,
    ]);
  });

  it("will not save blank text, and a blank heading goes as none", async () => {
    const user = userEvent.setup();
    open();
    await user.clear(text());
    await user.type(text(), "   {Enter}  ");
    expect(saveButton()).toBeDisabled();
    await user.type(text(), "{Control>}{Enter}{/Control}");
    expect(addEntry).not.toHaveBeenCalled();
    expect(useAppStore.getState().quickEntryOpen).toBe(true);

    await user.type(text(), "x");
    await user.type(screen.getByLabelText("小标题"), "   ");
    await user.click(saveButton());
    expect(addEntry.mock.calls[0][4]).toBeUndefined();
  });

  it("starts afresh on each opening, but not when opened again while open", async () => {
    const user = userEvent.setup();
    open();
    await user.type(text(), "追加");
    act(() => useAppStore.getState().setQuickEntryOpen(true));
    expect(text().value.endsWith("追加")).toBe(true);
    // Typed text is asked for before Escape drops it.
    await user.type(text(), "{Escape}");
    expect(useAppStore.getState().quickEntryOpen).toBe(true);
    await user.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "确定" }));
    expect(useAppStore.getState().quickEntryOpen).toBe(false);
    act(() => useAppStore.getState().setQuickEntryOpen(true));
    expect(text().value.endsWith("负责人：")).toBe(true);
  });

  it("closes on a click outside only when the press began outside", () => {
    open();
    const layer = screen.getByTestId("quick-entry-layer");
    fireEvent.mouseDown(text());
    fireEvent.mouseUp(layer);
    fireEvent.click(layer);
    expect(useAppStore.getState().quickEntryOpen).toBe(true);
    fireEvent.mouseDown(layer);
    fireEvent.click(layer);
    expect(useAppStore.getState().quickEntryOpen).toBe(false);
  });

  it("stays open with what was typed when storage refuses the entry, and saves it on a later try", async () => {
    const user = userEvent.setup();
    useAppStore.setState({ addEntry: storeAddEntry });
    open();
    await user.clear(text());
    await user.type(text(), "满了也别丢");
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await user.click(saveButton());
    expect(useAppStore.getState().quickEntryOpen).toBe(true);
    expect(text().value).toBe("满了也别丢");
    expect(screen.getByRole("alert")).toHaveTextContent(SAVE_ERROR_TEXTS.quota);
    expect(useAppStore.getState().entries.some((e) => e.content === "满了也别丢")).toBe(false);

    setItem.mockRestore();
    await user.click(saveButton());
    expect(useAppStore.getState().quickEntryOpen).toBe(false);
    expect((JSON.parse(localStorage.getItem("sw-entries")!) as { content: string }[])[0].content).toBe("满了也别丢");
  });

  it("closes once the shell has the entry on disk, and stays with the text and the notice when it refuses", async () => {
    const user = userEvent.setup();
    useAppStore.setState({ addEntry: storeAddEntry });
    const shell = fakeShellStorage();
    open();
    await user.clear(text());
    await user.type(text(), "先落盘再关");
    await user.click(saveButton());
    await user.keyboard("{Control>}{Enter}{/Control}");
    expect(shell.waiting()).toEqual(["sw-entries"]);
    expect(useAppStore.getState().quickEntryOpen).toBe(true);
    await shell.refuse("locked", "database is locked");
    expect(useAppStore.getState().quickEntryOpen).toBe(true);
    expect(text().value).toBe("先落盘再关");
    expect(screen.getByRole("alert")).toHaveTextContent(`${SAVE_ERROR_TEXTS.locked}（database is locked）`);

    await user.click(saveButton());
    await shell.commit();
    expect(useAppStore.getState().quickEntryOpen).toBe(false);
    expect(useAppStore.getState().entries.filter((e) => e.content === "先落盘再关")).toHaveLength(1);
  });
});
