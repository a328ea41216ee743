import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { SAVE_ERROR_TEXTS, resetAppStoreForTests, useAppStore } from "../../store/appStore";
import type { Entry } from "../../store/types";

const calls: string[] = [];
const handlers = new Map<string, () => void>();
vi.mock("../../store/bridge", () => ({
  inDesktopShell: true,
  invoke: (cmd: string) => {
    calls.push(cmd);
    return Promise.resolve(null);
  },
  listen: (event: string, handler: () => void) => {
    handlers.set(event, handler);
    return Promise.resolve(() => handlers.delete(event));
  },
}));

const { FloatingQuickEntry } = await import("./FloatingQuickEntry");
const { fakeShellStorage } = await import("../../store/testing");

const mainEntry: Entry = {
  id: "from-main",
  content: "主窗口保存的",
  tags: [],
  category: "plan",
  progress: 0,
  priority: "normal",
  date: "2026-07-29",
  createdAt: 1,
  updatedAt: 1,
  order: 0,
};

const stored = () => JSON.parse(localStorage.getItem("sw-entries") ?? "[]") as Entry[];
const content = () => screen.getByLabelText<HTMLTextAreaElement>("内容");
// After a save the panel shows its notice, then folds into the ball.
const folded = () =>
  waitFor(() => expect(screen.getByRole("button", { name: "快捷录入" })).toBeInTheDocument(), { timeout: 5000 });

function pressBall(dx: number, dy: number) {
  const ball = screen.getByRole("button", { name: "快捷录入" });
  fireEvent.mouseDown(ball, { clientX: 30, clientY: 30, screenX: 1830, screenY: 1000 });
  fireEvent.mouseUp(ball, { clientX: 30 + dx, clientY: 30 + dy, screenX: 1830 + dx, screenY: 1000 + dy });
}

describe("FloatingQuickEntry", () => {
  beforeEach(() => {
    calls.length = 0;
    localStorage.clear();
    resetAppStoreForTests();
    useAppStore.setState({ entries: [] });
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it("folds back into the ball when the shell shows it again, keeping what was typed", async () => {
    render(<FloatingQuickEntry />);
    pressBall(0, 0);
    fireEvent.change(content(), { target: { value: "写到一半" } });
    await act(async () => {});
    act(() => handlers.get("floating-collapsed")?.());
    expect(screen.queryByLabelText("内容")).toBeNull();
    expect(calls).not.toContain("collapse_floating");
    pressBall(0, 0);
    expect(content().value).toBe("写到一半");
  });

  it.each([
    [4, 4, true],
    [5, 0, false],
    [0, 5, false],
  ])("a press released %i,%i away opens the panel: %s", (dx, dy, opens) => {
    render(<FloatingQuickEntry />);
    pressBall(dx, dy);
    expect(screen.queryByLabelText("内容") !== null).toBe(opens);
    expect(calls).toEqual(opens ? ["expand_floating"] : []);
  });

  it("does not open when the window was dragged along with the pointer", () => {
    render(<FloatingQuickEntry />);
    const ball = screen.getByRole("button", { name: "快捷录入" });
    fireEvent.mouseDown(ball, { clientX: 30, clientY: 30, screenX: 1830, screenY: 1000 });
    fireEvent.mouseUp(ball, { clientX: 31, clientY: 30, screenX: 1500, screenY: 700 });
    expect(screen.queryByLabelText("内容")).toBeNull();
  });

  it("reloads the stored list before saving, keeps the main window's entry, then submits and collapses", async () => {
    const user = userEvent.setup();
    render(<FloatingQuickEntry />);
    pressBall(0, 0);
    // The main window saved this after the floating page had loaded its store.
    localStorage.setItem("sw-entries", JSON.stringify([mainEntry]));

    await user.click(screen.getByRole("radio", { name: "下周计划" }));
    expect(screen.getByText("0%", { selector: ".progress-pct" })).toBeInTheDocument();
    await user.click(screen.getByRole("radio", { name: "本周进展" }));
    expect(screen.getByText("100%", { selector: ".progress-pct" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "25%" }));
    await user.type(content(), "  悬浮记录 ");
    await user.type(screen.getByLabelText("小标题"), " ");
    await user.type(content(), "{Control>}{Enter}{/Control}");

    const list = stored();
    expect(list.map((e) => e.id).slice(1)).toEqual(["from-main"]);
    expect(list[0]).toMatchObject({ content: "悬浮记录", category: "progress", progress: 25, priority: "normal" });
    expect(list[0].heading).toBeUndefined();
    expect(list[0].dueDate).toBe(list[0].date);
    expect(useAppStore.getState().entries.map((e) => e.id)).toEqual([list[0].id, "from-main"]);
    expect(screen.getByText("已保存")).toBeInTheDocument();
    expect(calls).toEqual(["expand_floating", "submit_from_floating"]);
    await folded();
    expect(calls).toEqual(["expand_floating", "submit_from_floating", "collapse_floating"]);

    pressBall(0, 0);
    expect(screen.queryByText("已保存")).toBeNull();
    expect(content().value).toBe("");
  });

  it("repairs a broken stored record when it joins the list before a save", async () => {
    const user = userEvent.setup();
    render(<FloatingQuickEntry />);
    pressBall(0, 0);
    const broken: Record<string, unknown> = { ...mainEntry, tags: "t1", progress: 400 };
    delete broken.id;
    localStorage.setItem("sw-entries", JSON.stringify([broken, mainEntry]));
    await user.type(content(), "悬浮记录{Control>}{Enter}{/Control}");
    const [, repaired, kept] = useAppStore.getState().entries;
    expect(repaired).toMatchObject({ tags: [], progress: 100, content: mainEntry.content });
    expect(repaired.id).not.toBe("");
    expect(kept).toEqual(mainEntry);
  });

  it("follows tags and categories the main window changes, and drops a chosen tag it deleted", async () => {
    const user = userEvent.setup();
    const tag = (id: string, name: string) => ({
      id,
      name,
      color: "#ef4444",
      categoryId: "cat-1",
      createdAt: 1,
      updatedAt: 1,
    });
    localStorage.setItem("sw-tags", JSON.stringify([tag("old", "旧标签")]));
    resetAppStoreForTests();
    render(<FloatingQuickEntry />);
    pressBall(0, 0);
    await user.click(screen.getByRole("button", { name: "选择标签" }));
    await user.click(screen.getByText("旧标签"));
    await user.click(screen.getByText("确定"));

    // The main window deletes that tag and creates another.
    const text = JSON.stringify([tag("new", "新标签")]);
    localStorage.setItem("sw-tags", text);
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "sw-tags", newValue: text }));
    });
    expect(useAppStore.getState().tags.map((t) => t.name)).toEqual(["新标签"]);
    await user.type(content(), "记一笔{Control>}{Enter}{/Control}");
    expect(stored()[0].tags).toEqual([]);
    await folded();

    // Opening the panel reads them again, also without an event.
    localStorage.setItem("sw-tags", JSON.stringify([tag("new", "新标签"), tag("later", "后来的")]));
    localStorage.setItem(
      "sw-categories",
      JSON.stringify([{ id: "cat-1", name: "改名的分类", order: 1, createdAt: 1, updatedAt: 2 }]),
    );
    pressBall(0, 0);
    expect(useAppStore.getState().tags.map((t) => t.name)).toEqual(["新标签", "后来的"]);
    expect(useAppStore.getState().tagCategories.map((c) => c.name)).toEqual(["改名的分类"]);
  });

  it("keeps what was typed across collapsing and across a save that did not reach storage", async () => {
    const user = userEvent.setup();
    render(<FloatingQuickEntry />);
    pressBall(0, 0);
    await user.type(content(), "别丢");
    await user.type(content(), "{Escape}");
    expect(calls.at(-1)).toBe("collapse_floating");
    pressBall(0, 0);
    expect(content().value).toBe("别丢");
    await user.click(screen.getByRole("button", { name: "关闭" }));
    pressBall(0, 0);
    expect(content().value).toBe("别丢");

    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    calls.length = 0;
    await user.click(screen.getByRole("button", { name: "保存 · Ctrl+Enter" }));
    expect(content().value).toBe("别丢");
    expect(screen.getByRole("alert")).toHaveTextContent(SAVE_ERROR_TEXTS.quota);
    expect(useAppStore.getState().entries).toEqual([]);
    expect(calls).toEqual([]);

    vi.restoreAllMocks();
    await user.click(screen.getByRole("button", { name: "保存 · Ctrl+Enter" }));
    expect(stored().map((e) => e.content)).toEqual(["别丢"]);
    await folded();
    expect(calls).toEqual(["submit_from_floating", "collapse_floating"]);
  });

  it("tells the main window only once the shell has the entry on disk, and keeps the text when it refuses", async () => {
    const user = userEvent.setup();
    const shell = fakeShellStorage();
    render(<FloatingQuickEntry />);
    pressBall(0, 0);
    localStorage.setItem("sw-entries", JSON.stringify([mainEntry]));
    await user.type(content(), "落盘后再说");
    calls.length = 0;
    await user.type(content(), "{Control>}{Enter}{/Control}");
    expect(shell.waiting()).toContain("sw-entries");
    expect(calls).toEqual([]);
    expect(screen.queryByText("已保存")).toBeNull();
    await shell.refuse("io", "Input/output error", "sw-entries");
    expect(content().value).toBe("落盘后再说");
    expect(screen.getByRole("alert")).toHaveTextContent(`${SAVE_ERROR_TEXTS.io}（Input/output error）`);
    expect(stored().map((e) => e.id)).toEqual(["from-main"]);
    expect(calls).toEqual([]);

    await user.click(screen.getByRole("button", { name: "保存 · Ctrl+Enter" }));
    await shell.commit("sw-entries");
    expect(calls).toEqual(["submit_from_floating"]);
    expect(stored().map((e) => e.content)).toEqual(["落盘后再说", "主窗口保存的"]);
    expect(screen.getByText("已保存")).toBeInTheDocument();
  });
});
