import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { GanttItemModal, type GanttItemModalProps } from "./GanttItemModal";
import { editedTask, project } from "./ganttFixtures";

const PROJECTS = [project("p1", { name: "官网" }), project("p2", { name: "小程序" })];

function open(props: Partial<GanttItemModalProps>) {
  const handlers = { onSave: vi.fn(), onClose: vi.fn() };
  const all = { mode: "task" as const, projects: PROJECTS, ...handlers, ...props };
  const view = render(<GanttItemModal {...all} />);
  return {
    ...handlers,
    rerender: (next: Partial<GanttItemModalProps>) => view.rerender(<GanttItemModal {...all} {...next} />),
  };
}

const field = (label: string | RegExp) => screen.getByLabelText<HTMLInputElement>(label);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 6, 29, 10));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("GanttItemModal", () => {
  it("creates a task from untouched fields: empty name, today to today, 0 %, not started", async () => {
    const { onSave } = open({ task: null });
    expect(screen.getByRole("dialog", { name: "新建任务" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "删除" })).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "创建" }));
    expect(onSave).toHaveBeenCalledWith({
      projectId: "p1",
      name: "",
      startDate: "2026-07-29",
      endDate: "2026-07-29",
      progress: 0,
      status: "pending",
      notes: "",
    });
  });

  it("edits a task and hands on what was typed without checking it", async () => {
    const onDelete = vi.fn();
    const { onSave } = open({ task: editedTask({}), onDelete });
    expect(screen.getByRole("dialog", { name: "编辑任务" })).toBeInTheDocument();
    expect(screen.getByText("进度: 35%")).toBeInTheDocument();
    await userEvent.selectOptions(field("所属项目"), "p1");
    await userEvent.clear(field("任务名称"));
    await userEvent.type(field("任务名称"), "上线");
    fireEvent.change(field("开始日期"), { target: { value: "2026-08-10" } });
    fireEvent.change(field("截止日期"), { target: { value: "" } });
    fireEvent.change(field(/^进度/), { target: { value: "85" } });
    expect(screen.getByText("进度: 85%")).toBeInTheDocument();
    await userEvent.selectOptions(field("状态"), "已完成");
    await userEvent.type(field("备注"), "！");
    await userEvent.click(screen.getByRole("button", { name: "保存" }));
    expect(onSave).toHaveBeenCalledWith({
      projectId: "p1",
      name: "上线",
      startDate: "2026-08-10",
      endDate: "",
      progress: 85,
      status: "done",
      notes: "等接口！",
    });
    await userEvent.click(screen.getByRole("button", { name: "删除" }));
    expect(onDelete).toHaveBeenCalledTimes(1);
  });

  it("keeps the project of a task whose project is gone unless another is chosen", async () => {
    const { onSave } = open({ task: editedTask({ projectId: "gone" }) });
    expect(field("所属项目").value).toBe("gone");
    await userEvent.click(screen.getByRole("button", { name: "保存" }));
    expect(onSave.mock.calls[0][0]).toMatchObject({ projectId: "gone" });
  });

  it("starts afresh for each record, never a mix", async () => {
    const { rerender } = open({ task: editedTask({}) });
    await userEvent.type(field("任务名称"), "改了一半");
    rerender({ task: editedTask({ id: "t2", name: "第二个", notes: undefined, startDate: "" }) });
    expect(field("任务名称").value).toBe("第二个");
    expect(field("备注").value).toBe("");
    expect(field("开始日期").value).toBe("2026-07-29");
    rerender({ task: { projectId: "p2" } });
    expect(screen.getByRole("dialog", { name: "新建任务" })).toBeInTheDocument();
    expect(field("所属项目").value).toBe("p2");
    expect(field("任务名称").value).toBe("");
  });

  it("creates and edits a project with a palette colour", async () => {
    const { onSave, rerender } = open({ mode: "project", project: null });
    expect(screen.getByRole("dialog", { name: "新建项目" })).toBeInTheDocument();
    expect(screen.getAllByRole("button", { pressed: true }).map((b) => b.getAttribute("aria-label"))).toEqual([
      "#ef4444",
    ]);
    expect(screen.getAllByRole("button", { name: /^#/ })).toHaveLength(12);
    await userEvent.type(field("项目名称"), "官网改版");
    await userEvent.click(screen.getByRole("button", { name: "#8b5cf6" }));
    await userEvent.click(screen.getByRole("button", { name: "创建" }));
    expect(onSave).toHaveBeenLastCalledWith({ name: "官网改版", color: "#8b5cf6" });

    rerender({ mode: "project", project: project("p1", { name: "官网", color: "#84cc16" }) });
    expect(screen.getByRole("dialog", { name: "编辑项目" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "#84cc16" })).toHaveAttribute("aria-pressed", "true");
    await userEvent.click(screen.getByRole("button", { name: "保存" }));
    expect(onSave).toHaveBeenLastCalledWith({ name: "官网", color: "#84cc16" });
  });

  it("closes from the overlay, ✕ and 取消, but not from a click inside the panel", async () => {
    const { onClose, onSave } = open({ task: null });
    await userEvent.click(field("任务名称"));
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("dialog").parentElement as HTMLElement);
    await userEvent.click(screen.getByRole("button", { name: "关闭" }));
    await userEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(onClose).toHaveBeenCalledTimes(3);
    expect(onSave).not.toHaveBeenCalled();
  });

  it("shows nothing without a mode", () => {
    open({ mode: null });
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});
