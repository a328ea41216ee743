import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { TagPicker } from "./TagPicker";
import { setupStore, teardownStore } from "../../store/testing";

function Form({ initial = [] as string[], onChange = (() => {}) as (ids: string[]) => void }) {
  const [tags, setTags] = useState(initial);
  return (
    <TagPicker
      selected={tags}
      onChange={(t) => {
        setTags(t);
        onChange(t);
      }}
    />
  );
}

const dialog = () => screen.getByRole("dialog", { name: "选择标签" });
const footer = () => within(dialog()).getByLabelText("已选标签");

describe("TagPicker", () => {
  beforeEach(() => setupStore());
  afterEach(teardownStore);

  it("commits ticks from two categories in ticking order after the committed ones", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Form initial={["t-gone", "t-beta"]} onChange={onChange} />);
    await user.click(screen.getByRole("button", { name: "2 个标签" }));
    await user.click(within(dialog()).getByRole("button", { name: "Alpha" }));
    await user.click(within(dialog()).getByRole("button", { name: /^日常/ }));
    await user.click(within(dialog()).getByRole("button", { name: "行政" }));
    // Footer pills follow the store's order, not the ticking order.
    expect(
      within(footer())
        .getAllByText(/./)
        .map((e) => e.textContent),
    ).toEqual(["Alpha", "Beta", "行政"]);
    await user.click(within(dialog()).getByRole("button", { name: "确定" }));
    expect(onChange).toHaveBeenCalledWith(["t-gone", "t-beta", "t-alpha", "t-admin"]);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "4 个标签" })).toBeInTheDocument();
  });

  it("throws staged changes away on cancel and on the trigger", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Form initial={["t-alpha"]} onChange={onChange} />);
    const trigger = screen.getByRole("button", { name: "1 个标签" });
    await user.click(trigger);
    await user.click(within(dialog()).getByRole("button", { name: "Alpha" }));
    await user.click(within(dialog()).getByRole("button", { name: "Beta" }));
    await user.click(within(dialog()).getByRole("button", { name: "取消" }));
    await user.click(trigger);
    expect(within(dialog()).getByRole("button", { name: "Alpha" })).toHaveAttribute("aria-pressed", "true");
    expect(within(dialog()).getByRole("button", { name: "Beta" })).toHaveAttribute("aria-pressed", "false");
    await user.click(within(dialog()).getByRole("button", { name: "Beta" }));
    await user.click(trigger);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(onChange).not.toHaveBeenCalled();
  });

  it("lists categories in order with their counts and reopens on the first one", async () => {
    const user = userEvent.setup();
    render(<Form />);
    await user.click(screen.getByRole("button", { name: "选择标签" }));
    const chips = within(dialog()).getAllByRole("button", { pressed: undefined }).slice(0, 3);
    expect(chips.map((c) => c.textContent)).toEqual(["项目 3", "日常 1", "空类 0"]);
    await user.click(within(dialog()).getByRole("button", { name: "空类 0" }));
    expect(within(dialog()).getByText("此分类暂无标签")).toBeInTheDocument();
    expect(within(footer()).getByText("未选择标签")).toBeInTheDocument();
    await user.click(within(dialog()).getByRole("button", { name: "取消" }));
    await user.click(screen.getByRole("button", { name: "选择标签" }));
    expect(within(dialog()).getByRole("button", { name: "项目 3" })).toHaveAttribute("aria-pressed", "true");
    // A tag whose category is gone is offered under the first category.
    expect(within(dialog()).getByRole("button", { name: "孤儿" })).toBeInTheDocument();
  });

  it("counts an id of a deleted tag but shows no pill for it", async () => {
    const user = userEvent.setup();
    render(<Form initial={["t-deleted"]} />);
    await user.click(screen.getByRole("button", { name: "1 个标签" }));
    expect(within(footer()).getByText("未选择标签")).toBeInTheDocument();
  });

  it("fits a narrow window", async () => {
    const user = userEvent.setup();
    const width = window.innerWidth;
    window.innerWidth = 400;
    try {
      render(<Form />);
      await user.click(screen.getByRole("button", { name: "选择标签" }));
      expect(dialog().style.width).toBe("384px");
    } finally {
      window.innerWidth = width;
    }
  });
});
