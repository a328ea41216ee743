import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ShortcutSettings } from "./ShortcutSettings";

const row = (action: string) => within(document.querySelector<HTMLElement>(`[data-action="${action}"]`)!);
const cap = (action: string) => row(action).getByText((_, el) => el?.tagName === "KBD");
const stored = () => localStorage.getItem("sw-keybindings");

describe("ShortcutSettings", () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it("records a held combination, stores it spaced and shows it", async () => {
    const user = userEvent.setup();
    render(<ShortcutSettings />);
    expect(cap("quickEntry")).toHaveTextContent("Ctrl+Shift+N");
    expect(cap("search")).toHaveTextContent("Ctrl+/");
    await user.click(screen.getByRole("button", { name: "修改快速录入" }));
    expect(cap("quickEntry")).toHaveTextContent("按下新快捷键…");
    expect(row("quickEntry").getByRole("button")).toHaveTextContent("取消");
    await user.keyboard("{Control>}{Shift>}");
    expect(stored()).toBeNull();
    expect(cap("quickEntry")).toHaveTextContent("按下新快捷键…");
    await user.keyboard("K{/Shift}{/Control}");
    expect(JSON.parse(stored()!)).toEqual({ quickEntry: "Ctrl + Shift + K" });
    expect(cap("quickEntry")).toHaveTextContent("Ctrl + Shift + K");
    expect(row("quickEntry").getByRole("button")).toHaveTextContent("修改");
  });

  it("keeps every press from the rest of the page while recording, and only then", async () => {
    const user = userEvent.setup();
    const seen = vi.fn();
    window.addEventListener("keydown", seen);
    render(
      <>
        <input aria-label="field" />
        <ShortcutSettings />
      </>,
    );
    const field = screen.getByRole("textbox", { name: "field" });
    await user.click(screen.getByRole("button", { name: "修改全局搜索" }));
    field.focus();
    await user.keyboard("j");
    expect(field).toHaveValue("");
    expect(seen).not.toHaveBeenCalled();
    expect(JSON.parse(stored()!)).toEqual({ search: "J" });
    await user.keyboard("j");
    expect(field).toHaveValue("j");
    expect(seen).toHaveBeenCalledTimes(1);
    window.removeEventListener("keydown", seen);
  });

  it.each([
    ["Escape", async (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Shift>}{Escape}{/Shift}")],
    [
      "取消",
      async (user: ReturnType<typeof userEvent.setup>) =>
        user.click(screen.getByRole("button", { name: "取消修改快速录入" })),
    ],
    ["leaving the view", async () => cleanup()],
  ])("%s ends the recording without writing", async (_, end) => {
    localStorage.setItem("sw-keybindings", '{"quickEntry":"Alt + Q"}');
    const user = userEvent.setup();
    render(<ShortcutSettings />);
    await user.click(screen.getByRole("button", { name: "修改快速录入" }));
    await end(user);
    await user.keyboard("k");
    expect(stored()).toBe('{"quickEntry":"Alt + Q"}');
    if (document.querySelector("[data-action]")) expect(cap("quickEntry")).toHaveTextContent("Alt + Q");
  });

  it("moves the recording to the other row; a refused write goes on recording", async () => {
    const user = userEvent.setup();
    render(<ShortcutSettings />);
    await user.click(screen.getByRole("button", { name: "修改快速录入" }));
    await user.click(screen.getByRole("button", { name: "修改全局搜索" }));
    expect(cap("quickEntry")).toHaveTextContent("Ctrl+Shift+N");
    expect(cap("search")).toHaveTextContent("按下新快捷键…");
    const set = vi.spyOn(Storage.prototype, "setItem").mockImplementationOnce(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await user.keyboard("{Alt>}s{/Alt}");
    expect(set).toHaveBeenCalledTimes(1);
    expect(cap("search")).toHaveTextContent("按下新快捷键…");
    await user.keyboard("{Alt>}s{/Alt}");
    expect(JSON.parse(stored()!)).toEqual({ search: "Alt + S" });
    expect(cap("search")).toHaveTextContent("Alt + S");
  });
});
