import { afterEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useAppStore } from "../../store/appStore";
import { repairEntry } from "../../store/recordRepair";
import type { Entry } from "../../store/types";
import { TimelineItem } from "./TimelineItem";
import { ConfirmHost } from "../../shared/ui/ConfirmDialog";
import { answered, makeEntry, refuseWrites, setupStore, storedEntry, teardownStore } from "../../store/testing";

// The card follows the store, as it does inside the timeline.
function Live({ id }: { id: string }) {
  const entry = useAppStore((s) => s.entries.find((e) => e.id === id));
  return entry ? <TimelineItem entry={entry} /> : null;
}

function show(entry: Entry) {
  setupStore([entry]);
  render(
    <>
      <Live id={entry.id} />
      <ConfirmHost />
    </>,
  );
  return userEvent.setup();
}

describe("TimelineItem card", () => {
  afterEach(teardownStore);

  it("shows the excerpt, tags, category and progress, and unfolds on click", async () => {
    const long = "一".repeat(40) + "二".repeat(121);
    const user = show(
      makeEntry({ id: "c", content: long, tags: ["t-alpha", "t-gone"], category: "plan", progress: 60 }),
    );
    expect(screen.getByText(`${"一".repeat(40)}…${"二".repeat(120)}…`)).toBeInTheDocument();
    expect(screen.getByText("Alpha")).toHaveStyle({ color: "#ef4444" });
    expect(screen.queryByText("t-gone")).not.toBeInTheDocument();
    expect(screen.getByText("下周计划")).toBeInTheDocument();
    expect(screen.getByText("60%")).toBeInTheDocument();
    await user.click(screen.getByText("点击查看全文"));
    expect(screen.getByText(long)).toBeInTheDocument();
    await user.click(screen.getByText("点击收起"));
    expect(screen.getByText("点击查看全文")).toBeInTheDocument();
  });

  it("asks before deleting", async () => {
    const user = show(makeEntry({ id: "d" }));
    await user.click(screen.getByRole("button", { name: "删除" }));
    const question = screen.getByRole("alertdialog", { name: "Scribwell" });
    expect(question).toHaveAccessibleDescription("确定删除？");
    await user.click(within(question).getByRole("button", { name: "取消" }));
    expect(storedEntry("d")).toBeDefined();
    await user.click(screen.getByRole("button", { name: "删除" }));
    await user.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "确定" }));
    expect(storedEntry("d")).toBeUndefined();
  });

  it("renders a record with odd fields as the store's repair step leaves it", () => {
    const odd = repairEntry({
      ...makeEntry({ id: "o" }),
      tags: undefined,
      progress: 180,
      category: "idea",
      heading: 7,
    });
    show(odd as Entry);
    expect(screen.getByText("100%")).toBeInTheDocument();
    expect(screen.getByText("本周进展")).toBeInTheDocument();
  });
});

describe("TimelineItem editor", () => {
  afterEach(teardownStore);

  it("saves category, heading, priority, due date and tags", async () => {
    const user = show(makeEntry({ id: "e", content: "旧内容", heading: "旧标题", dueDate: "2026-07-20" }));
    await user.click(screen.getByRole("button", { name: "编辑" }));
    await user.click(screen.getByRole("radio", { name: "风险/问题" }));
    const heading = screen.getByRole("textbox", { name: "小标题" });
    await user.clear(heading);
    await user.type(heading, "  新标题 ");
    await user.click(screen.getByRole("button", { name: "普通" }));
    expect(screen.getByRole("button", { name: "重要" })).toBeInTheDocument();
    // Clearing the due date does not open the calendar.
    await user.click(screen.getByRole("button", { name: "清除截止日期" }));
    expect(screen.queryByRole("dialog", { name: "选择截止日期" })).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "截止日期" }));
    await user.click(within(screen.getByRole("dialog", { name: "选择截止日期" })).getByTitle("2026-07-31"));
    expect(screen.queryByRole("dialog", { name: "选择截止日期" })).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "截止日期 7月31日 周五" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "选择标签" }));
    await user.click(screen.getByRole("button", { name: "Beta" }));
    await user.click(screen.getByRole("button", { name: "确定" }));
    const content = screen.getByRole("textbox", { name: "内容" });
    await user.clear(content);
    await user.type(content, " **新**内容 ");
    await user.click(screen.getByRole("button", { name: "预览" }));
    expect(screen.getByText("新").tagName).toBe("STRONG");
    await user.click(screen.getByRole("button", { name: "保存" }));

    expect(storedEntry("e")).toMatchObject({
      content: "**新**内容",
      heading: "新标题",
      category: "risk",
      priority: "important",
      dueDate: "2026-07-31",
      tags: ["t-beta"],
    });
    expect(screen.getByText("高优")).toBeInTheDocument();
    expect(screen.getByText("风险/问题")).toBeInTheDocument();
  });

  it("keeps the editor and what was typed when storage refuses the change", async () => {
    const user = show(makeEntry({ id: "r", content: "旧内容" }));
    await user.click(screen.getByRole("button", { name: "编辑" }));
    const content = screen.getByRole("textbox", { name: "内容" });
    await user.clear(content);
    await user.type(content, "新内容");
    const refused = refuseWrites();
    await user.click(screen.getByRole("button", { name: "保存" }));
    expect(screen.getByRole("textbox", { name: "内容" })).toHaveValue("新内容");
    expect(storedEntry("r")?.content).toBe("旧内容");
    refused.mockRestore();
    await user.click(screen.getByRole("button", { name: "保存" }));
    expect(screen.queryByRole("textbox", { name: "内容" })).not.toBeInTheDocument();
    expect(storedEntry("r")?.content).toBe("新内容");
  });

  it("removes an emptied heading and a cleared due date", async () => {
    const user = show(makeEntry({ id: "h", heading: "标题", dueDate: "2026-07-30" }));
    await user.click(screen.getByRole("button", { name: "编辑" }));
    await user.clear(screen.getByRole("textbox", { name: "小标题" }));
    await user.click(screen.getByRole("button", { name: "清除截止日期" }));
    await user.click(screen.getByRole("button", { name: "保存" }));
    const saved = storedEntry("h");
    expect(saved).not.toHaveProperty("heading");
    expect(saved).not.toHaveProperty("dueDate");
  });

  it("keeps the editor and the other changes while the text is empty", async () => {
    const user = show(makeEntry({ id: "x", content: "保留" }));
    await user.click(screen.getByRole("button", { name: "编辑" }));
    await user.click(screen.getByRole("radio", { name: "下周计划" }));
    await user.clear(screen.getByRole("textbox", { name: "内容" }));
    await user.type(screen.getByRole("textbox", { name: "内容" }), "   ");
    const save = screen.getByRole("button", { name: "保存" });
    expect(save).toBeDisabled();
    await user.click(save);
    expect(screen.getByRole("radio", { name: "下周计划" })).toHaveAttribute("aria-checked", "true");
    expect(storedEntry("x")).toMatchObject({ content: "保留", category: "progress" });
    await user.click(screen.getByRole("button", { name: "预览" }));
    expect(screen.getByText("暂无内容")).toBeInTheDocument();
  });

  it("changes the stored progress at once, and cancel does not undo it", async () => {
    const user = show(makeEntry({ id: "p", progress: 40, category: "plan" }));
    await user.click(screen.getByRole("button", { name: "编辑" }));
    const slider = screen.getByRole("slider", { name: "进度" });
    // jsdom has no keyboard handling for sliders; the page tests press the arrow keys.
    fireEvent.change(slider, { target: { value: "55" } });
    await answered();
    expect(storedEntry("p")?.progress).toBe(55);
    expect(screen.getByText("55%")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "100%" }));
    await answered();
    expect(storedEntry("p")?.progress).toBe(100);
    expect(screen.getByRole("button", { name: "100%" })).toHaveAttribute("aria-pressed", "true");
    await user.click(screen.getByRole("button", { name: "取消" }));
    expect(storedEntry("p")?.progress).toBe(100);
  });

  describe("a slider drag writes once", () => {
    const writes = () => entryWrites.mock.calls.filter((call) => call[0] === "sw-entries").length;
    let entryWrites: MockInstance<Storage["setItem"]>;

    async function dragTo(values: number[]) {
      const user = show(makeEntry({ id: "d", progress: 5, category: "plan" }));
      await user.click(screen.getByRole("button", { name: "编辑" }));
      entryWrites = vi.spyOn(Storage.prototype, "setItem");
      const slider = screen.getByRole("slider", { name: "进度" });
      for (const v of values) {
        fireEvent.input(slider, { target: { value: String(v) } });
        // Each step shows at once, before anything is stored.
        expect(slider).toHaveValue(String(v));
        expect(screen.getByText("进度").nextElementSibling).toHaveTextContent(`${v}%`);
      }
      expect(writes()).toBe(0);
      expect(storedEntry("d")?.progress).toBe(5);
      return { slider, user };
    }

    afterEach(() => entryWrites?.mockRestore());

    it.each([
      ["the gesture ends", (slider: HTMLElement) => fireEvent.change(slider, { target: { value: "100" } })],
      ["focus leaves the slider", (slider: HTMLElement) => fireEvent.blur(slider)],
      ["the page is closed mid-drag", () => window.dispatchEvent(new Event("pagehide"))],
    ])("stores the last step once when %s", async (_when, end) => {
      const { slider } = await dragTo([10, 35, 70, 100]);
      end(slider);
      await answered();
      expect(storedEntry("d")?.progress).toBe(100);
      expect(writes()).toBe(1);
      expect(screen.getByRole("slider", { name: "进度" })).toHaveValue("100");
    });

    it("stores the last step when the editor goes away mid-drag", async () => {
      await dragTo([40, 65]);
      cleanup();
      await answered();
      expect(storedEntry("d")?.progress).toBe(65);
      expect(writes()).toBe(1);
    });
  });
});
