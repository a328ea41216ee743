import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { TUTORIAL_SCENES } from "./content";
import { TutorialStepRow, TutorialView } from "./TutorialView";

const foot = () => document.querySelector(".tut-foot") as HTMLElement;
const head = () => document.querySelector(".tut-main > .sec-hd") as HTMLElement;
const next = () => screen.getByRole("button", { name: "下一节 →" });
const prev = () => screen.getByRole("button", { name: "← 上一节" });

describe("TutorialView", () => {
  afterEach(() => {
    cleanup();
    localStorage.clear();
  });

  it("opens on the first scene with its badge, and the back button disabled", () => {
    render(<TutorialView />);
    const current = screen.getByRole("button", { current: "page" });
    expect(current).toHaveTextContent("3分钟快速上手");
    expect(within(current).getByText("开始")).toBeInTheDocument();
    expect(screen.getByRole("heading", { level: 2, name: "3分钟快速上手" })).toBeInTheDocument();
    expect(head()).toHaveTextContent("🚀 3分钟快速上手场景 1 / 8");
    expect(prev()).toBeDisabled();
    expect(within(foot()).getByText("1 / 10")).toBeInTheDocument();
    expect(screen.getByRole("img", { name: "步骤 1 截图" })).toHaveAttribute("src", "/tutorial/s01-quick-entry.png");
    expect(document.querySelectorAll(".tut-legend-item")).toHaveLength(6);
  });

  it("walks through every scene and both appendices", async () => {
    const user = userEvent.setup();
    render(<TutorialView />);
    for (const [i, scene] of TUTORIAL_SCENES.entries()) {
      expect(screen.getByRole("heading", { level: 2, name: scene.title })).toBeInTheDocument();
      expect(screen.getByText(`共 ${scene.steps.length} 步`)).toBeInTheDocument();
      expect(document.querySelectorAll(".tut-step")).toHaveLength(scene.steps.length);
      expect(head()).toHaveTextContent(`场景 ${i + 1} / 8`);
      await user.click(next());
    }
    expect(screen.getByRole("heading", { name: "附录A: 键盘快捷键速查" })).toBeInTheDocument();
    expect(head()).toHaveTextContent("⌨️ 附录A: 快捷键速查参考信息");
    expect(within(foot()).getByText("9 / 10")).toBeInTheDocument();
    await user.click(next());
    expect(screen.getByText("Q: 支持哪些 Markdown 语法？")).toBeInTheDocument();
    expect(next()).toBeDisabled();
    await user.click(prev());
    await user.click(screen.getByRole("button", { name: /数据统计 · 复盘与洞察/ }));
    expect(head()).toHaveTextContent("场景 7 / 8");
    expect(within(foot()).getByText("7 / 10")).toBeInTheDocument();
  });

  it("lists the default combinations whatever the user has bound", async () => {
    localStorage.setItem("sw-keybindings", JSON.stringify({ quickEntry: "Ctrl+Alt+K", search: "Alt+S" }));
    const user = userEvent.setup();
    render(<TutorialView />);
    await user.click(screen.getByRole("button", { name: /附录A/ }));
    const rows = screen
      .getAllByRole<HTMLTableRowElement>("row")
      .slice(1)
      .map((r) => Array.from(r.cells, (c) => c.textContent));
    expect(rows).toEqual([
      ["Ctrl + Shift + N", "打开快捷录入", "✅ 是"],
      ["Ctrl + /", "打开全局搜索", "✅ 是"],
      ["Ctrl + Enter", "快捷录入中保存", "—"],
      ["Escape", "关闭弹窗/搜索面板", "—"],
    ]);
  });
});

describe("TutorialStepRow", () => {
  afterEach(cleanup);

  it("replaces a screenshot that fails to load by one placeholder", () => {
    const step = TUTORIAL_SCENES[2].steps[4];
    const { rerender } = render(<TutorialStepRow step={step} />);
    const img = screen.getByAltText("步骤 5 截图");
    fireEvent.error(img);
    fireEvent.error(img);
    rerender(<TutorialStepRow step={{ ...step }} />);
    expect(img).not.toBeVisible();
    const placeholders = document.querySelectorAll(".placeholder-text");
    expect(placeholders).toHaveLength(1);
    expect(placeholders[0]).toHaveTextContent("📷 待添加截图: s03-edit-mode.png");
  });

  it("draws no frame for a step without a screenshot", () => {
    render(<TutorialStepRow step={TUTORIAL_SCENES[0].steps[1]} />);
    expect(screen.queryByRole("img")).not.toBeInTheDocument();
    expect(screen.getByText("点击")).toHaveStyle({ color: "#F59E0B" });
  });
});
