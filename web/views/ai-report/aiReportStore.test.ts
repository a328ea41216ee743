import { beforeEach, describe, expect, it, vi } from "vitest";
import { findTemplate, type ReportTemplate } from "../../shared/lib/reportTemplates";
import type { ShellBridge } from "./aiConfig";
import { resetAiReportStoreForTests, useAiReportStore } from "./aiReportStore";
import type { GenerationDeps, GenerationInput } from "./generate";
import { reportData, tagMap } from "./testFixtures";

const SETTINGS = { found: true, endpoint: "https://api.example.com/v1", api_key: "sk-1", model: "m" };
const answerOf = (overview: string) => JSON.stringify({ template: "standard", modules: { overview }, generatedAt: 1 });

const input: GenerationInput = {
  templateId: "standard",
  template: findTemplate("standard") as ReportTemplate,
  data: reportData(),
  tagMap,
};

// A shell whose ai_summarize answers only when the test lets each call go.
function heldShell() {
  const held: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const invoke = vi.fn((cmd: string) =>
    cmd === "get_encrypted_ai_config"
      ? Promise.resolve(SETTINGS)
      : new Promise((resolve, reject) => held.push({ resolve, reject })),
  );
  const bridge: ShellBridge = { inShell: true, invoke: invoke as unknown as ShellBridge["invoke"] };
  const deps: GenerationDeps = { bridge, fetch: vi.fn(), now: () => 1 };
  const asked = () => vi.waitFor(() => expect(held.length).toBeGreaterThan(0));
  return { held, deps, asked };
}

const state = () => useAiReportStore.getState();
const overviewOf = () => (state().report?.modules as { overview?: string } | undefined)?.overview;

describe("a generation in the AI report store", () => {
  beforeEach(resetAiReportStoreForTests);

  it("once cancelled, ends as it began and drops its late answer; the next one counts", async () => {
    const { held, deps, asked } = heldShell();
    useAiReportStore.setState({ error: "生成失败: 上一次的原因" });
    const first = state().generate(input, deps);
    await asked();
    expect(state()).toMatchObject({ generating: true, error: "" });

    state().cancelGeneration();
    expect(state()).toMatchObject({ generating: false, error: "生成失败: 上一次的原因", report: null });

    const second = state().generate(input, deps);
    await vi.waitFor(() => expect(held).toHaveLength(2));
    held[0].resolve(answerOf("迟到的答复"));
    await first;
    expect(state()).toMatchObject({ generating: true, report: null });
    held[1].resolve(answerOf("新的答复"));
    await second;
    expect(state().generating).toBe(false);
    expect(overviewOf()).toBe("新的答复");
  });

  it.each([
    ["an answer", (h: ReturnType<typeof heldShell>) => h.held[0].resolve(answerOf("旧模版的答复"))],
    ["a failure", (h: ReturnType<typeof heldShell>) => h.held[0].reject("AI API 请求失败: 超时")],
  ])("drops %s that comes after the template was changed", async (_, settle) => {
    const shell = heldShell();
    const run = state().generate(input, shell.deps);
    await shell.asked();
    state().chooseTemplate("brief");
    settle(shell);
    await run;
    expect(state()).toMatchObject({ templateId: "brief", generating: false, report: null, error: "" });
  });

  it("a second press while one runs sends nothing more", async () => {
    const { held, deps, asked } = heldShell();
    const first = state().generate(input, deps);
    await state().generate(input, deps);
    await asked();
    held[0].resolve(answerOf("唯一的答复"));
    await first;
    expect(held).toHaveLength(1);
    expect(overviewOf()).toBe("唯一的答复");
  });
});
