import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NameField } from "./NameField";

afterEach(cleanup);

describe("NameField", () => {
  it.each([
    [true, "closes once the name is kept"],
    [false, "keeps what was typed when the save is refused"],
  ])("kept=%s %s", async (kept) => {
    let answer: (k: boolean) => void = () => {};
    const onSave = vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve)));
    const onClose = vi.fn();
    render(<NameField initial="旧名" onSave={onSave} onClose={onClose} />);
    const field = screen.getByRole("textbox");
    fireEvent.change(field, { target: { value: "新名" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onSave).toHaveBeenCalledWith("新名");
    // Leaving the field while the save is on its way saves nothing more.
    fireEvent.blur(field);
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => answer(kept));
    expect(onClose).toHaveBeenCalledTimes(kept ? 1 : 0);
    if (!kept) {
      expect(field).toHaveValue("新名");
      fireEvent.keyDown(field, { key: "Enter" });
      expect(onSave).toHaveBeenCalledTimes(2);
    }
  });

  it("closes at once on Escape, an unchanged or an empty name, saving nothing", () => {
    const onSave = vi.fn(() => Promise.resolve(true));
    const onClose = vi.fn();
    // A dialog around the field closes on an Escape that reaches it.
    const around = vi.fn();
    for (const [value, key] of [
      ["新名", "Escape"],
      ["旧名", "Enter"],
      ["  ", "Enter"],
    ]) {
      render(
        <div
          onKeyDown={(e) => {
            if (e.key === "Escape") around();
          }}
        >
          <NameField initial="旧名" onSave={onSave} onClose={onClose} />
        </div>,
      );
      const field = screen.getByRole("textbox");
      fireEvent.change(field, { target: { value } });
      fireEvent.keyDown(field, { key });
      cleanup();
    }
    expect(onSave).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(3);
    expect(around).not.toHaveBeenCalled();
  });
});
