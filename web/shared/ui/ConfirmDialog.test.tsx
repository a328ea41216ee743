import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { confirmAction, ConfirmHost } from "./ConfirmDialog";

afterEach(cleanup);

// A page with something to press that asks, and the host.
function page() {
  const answers: boolean[] = [];
  const ask = (message: string, danger = false) =>
    void confirmAction(message, { danger }).then((ok) => answers.push(ok));
  render(
    <>
      <button type="button" onClick={() => ask("删除「周报」？", true)}>
        删除
      </button>
      <ConfirmHost />
    </>,
  );
  return { answers, ask, user: userEvent.setup() };
}

const question = () => screen.getByRole("alertdialog", { name: "Scribwell" });

describe("confirmAction", () => {
  it("asks under the program's name; every way of answering gives its answer and returns the focus", async () => {
    const { answers, user } = page();
    const opener = screen.getByRole("button", { name: "删除" });
    const ways: [string, (dialog: HTMLElement) => Promise<void>, boolean][] = [
      ["确定", (d) => user.click(within(d).getByRole("button", { name: "确定" })), true],
      ["取消", (d) => user.click(within(d).getByRole("button", { name: "取消" })), false],
      ["Escape", () => user.keyboard("{Escape}"), false],
      // A deletion starts on 取消: a bare Enter keeps what it would destroy.
      ["Enter on the focused 取消", () => user.keyboard("{Enter}"), false],
      ["Tab to 确定 and Enter", () => user.keyboard("{Tab}{Enter}"), true],
      ["the backdrop", (d) => user.click(d.parentElement as HTMLElement), false],
    ];
    for (const [way, answer, expected] of ways) {
      await user.click(opener);
      const dialog = question();
      expect(dialog, way).toHaveAccessibleDescription("删除「周报」？");
      expect(dialog).toHaveAttribute("aria-modal", "true");
      const ok = within(dialog).getByRole("button", { name: "确定" });
      expect(within(dialog).getByRole("button", { name: "取消" })).toHaveFocus();
      expect(ok).toHaveClass("confirm-danger");
      await answer(dialog);
      expect(screen.queryByRole("alertdialog"), way).toBeNull();
      expect(answers.at(-1), way).toBe(expected);
      expect(opener, way).toHaveFocus();
    }
    expect(answers).toEqual(ways.map(([, , expected]) => expected));
  });

  it("keeps Tab inside the dialog and asks queued questions one after another", async () => {
    const { answers, ask, user } = page();
    act(() => {
      ask("第一个？");
      ask("第二个？");
    });
    const ok = within(question()).getByRole("button", { name: "确定" });
    const cancel = within(question()).getByRole("button", { name: "取消" });
    expect(ok).not.toHaveClass("confirm-danger");
    await user.tab();
    expect(cancel).toHaveFocus();
    await user.tab({ shift: true });
    expect(ok).toHaveFocus();
    await user.tab({ shift: true });
    expect(cancel).toHaveFocus();

    await user.click(cancel);
    expect(question()).toHaveAccessibleDescription("第二个？");
    expect(within(question()).getByRole("button", { name: "确定" })).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(answers).toEqual([false, true]);
  });

  it("declines at once, and says why, when no host is mounted", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(confirmAction("有人吗？")).resolves.toBe(false);
    expect(logged).toHaveBeenCalled();
    logged.mockRestore();
  });
});
