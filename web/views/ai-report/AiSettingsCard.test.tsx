import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ShellBridge } from "./aiConfig";
import { AiSettingsCard } from "./AiSettingsCard";

// A fake of the shell's encrypted store.
function store(
  initial: Record<string, string> | null,
  saveReply: (args: Record<string, unknown>) => unknown = () => ({ success: true }),
) {
  let saved = initial;
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    if (cmd === "get_encrypted_ai_config") return saved ? { found: true, ...saved } : { found: false };
    if (cmd === "set_encrypted_ai_config") {
      const reply = saveReply(args) as { success: boolean };
      if (reply.success)
        saved = { endpoint: String(args.endpoint), api_key: String(args.apiKey), model: String(args.model) };
      return reply;
    }
    if (cmd === "delete_encrypted_ai_config") {
      saved = null;
      return { success: true };
    }
    return null;
  });
  const bridge: ShellBridge = { inShell: true, invoke: invoke as unknown as ShellBridge["invoke"] };
  return { bridge, invoke, saved: () => saved };
}

const field = (name: string) => screen.getByLabelText<HTMLInputElement>(name);
const values = () => [field("API 端点").value, field("API Key").value, field("模型").value];

afterEach(cleanup);

describe("AiSettingsCard", () => {
  it("opens empty, saves, and shows the saved values on the next visit", async () => {
    const user = userEvent.setup();
    const s = store(null);
    render(<AiSettingsCard bridge={s.bridge} />);
    await waitFor(() => expect(s.invoke).toHaveBeenCalledWith("get_encrypted_ai_config"));
    expect(values()).toEqual(["", "", ""]);
    expect(field("API Key").type).toBe("password");

    await user.type(field("API 端点"), "https://api.openai.com/v1/chat/completions");
    await user.type(field("模型"), "gpt-4o");
    await user.click(screen.getByRole("button", { name: "保存" }));
    expect(await screen.findByRole("status")).toHaveTextContent("已保存");
    // An empty key is stored as it stands.
    expect(s.saved()).toEqual({ endpoint: "https://api.openai.com/v1/chat/completions", api_key: "", model: "gpt-4o" });

    cleanup();
    render(<AiSettingsCard bridge={s.bridge} />);
    await waitFor(() => expect(values()).toEqual(["https://api.openai.com/v1/chat/completions", "", "gpt-4o"]));
  });

  it("shows the store's error and keeps what was typed", async () => {
    const user = userEvent.setup();
    const s = store(null, () => ({ success: false, error: "Write error: Permission denied" }));
    render(<AiSettingsCard bridge={s.bridge} />);
    await user.type(field("API Key"), "sk-abc");
    await user.click(screen.getByRole("button", { name: "保存" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      /^保存失败，配置未能写入本机（Write error: Permission denied）$/,
    );
    expect(field("API Key").value).toBe("sk-abc");
    expect(s.saved()).toBeNull();
  });

  it("clears the store and the fields", async () => {
    const user = userEvent.setup();
    const s = store({ endpoint: "e", api_key: "k", model: "m" });
    render(<AiSettingsCard bridge={s.bridge} />);
    await waitFor(() => expect(values()).toEqual(["e", "k", "m"]));
    await user.click(screen.getByRole("button", { name: "清除" }));
    await waitFor(() => expect(values()).toEqual(["", "", ""]));
    expect(s.saved()).toBeNull();
  });

  it("keeps typing that starts before the stored settings arrive", async () => {
    const user = userEvent.setup();
    let answer: (v: unknown) => void = () => {};
    const invoke = vi.fn(() => new Promise((r) => (answer = r)));
    render(<AiSettingsCard bridge={{ inShell: true, invoke: invoke as unknown as ShellBridge["invoke"] }} />);
    await user.type(field("模型"), "mine");
    // A task queued after the answer runs once every promise it settles has run.
    await act(async () => {
      answer({ found: true, endpoint: "e", api_key: "k", model: "stored" });
      await new Promise((r) => setTimeout(r));
    });
    expect(field("模型").value).toBe("mine");
  });

  it("makes no call outside the desktop shell", () => {
    const invoke = vi.fn();
    render(<AiSettingsCard bridge={{ inShell: false, invoke }} />);
    expect(screen.getByRole("button", { name: "保存" })).toBeDisabled();
    expect(invoke).not.toHaveBeenCalled();
  });
});
