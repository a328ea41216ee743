import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { resetAppStoreForTests, useAppStore } from "../../store/appStore";
import { addDays, todayString, weekRange } from "../../store/dates";
import type { ReportExportDialogProps } from "../../shared/ui/ReportExportDialog";
import { ConfirmHost } from "../../shared/ui/ConfirmDialog";
import type { CommandAnswer, CommandName } from "../../store/bridge";
import type { ShellBridge } from "./aiConfig";
import { resetAiReportStoreForTests, useAiReportStore } from "./aiReportStore";
import { entry, TAGS } from "./testFixtures";

const dialogs: ReportExportDialogProps[] = [];
vi.mock("../../shared/ui/ReportExportDialog", () => ({
  ReportExportDialog: (props: ReportExportDialogProps) => {
    dialogs.push(props);
    return <div role="dialog" aria-label="导出周报" />;
  },
}));

const { AiReportView, rangeOf } = await import("./AiReportView");

const today = todayString();
const week = weekRange(today);
const lastWeek = weekRange(addDays(today, -7));
const ENTRIES = [
  entry({ id: "a", content: "本周进展", tags: ["t1"], progress: 60, date: week.start, createdAt: 3 }),
  entry({ id: "b", category: "risk", content: "本周风险", tags: ["t2"], date: week.start, createdAt: 2 }),
  entry({ id: "c", category: "plan", content: "上周计划", date: lastWeek.start, createdAt: 1 }),
];

const SETTINGS = {
  found: true as const,
  endpoint: "https://api.deepseek.com/v1/chat/completions",
  api_key: "sk-1",
  model: "deepseek-chat",
};
const STANDARD = JSON.stringify({
  template: "standard",
  modules: { overview: "AI 概览 <b>粗</b>", risks: { summary: "风险总述", items: [] } },
  generatedAt: 1,
});

// Each answer typed by its command's description.
type Answers = { [K in CommandName]?: () => Promise<CommandAnswer<K>> };

function shell(answers: Answers) {
  const table: Partial<Record<string, () => Promise<unknown>>> = answers;
  const invoke = vi.fn((...[cmd]: [string, Record<string, unknown>?]) => table[cmd]?.() ?? Promise.resolve(null));
  const bridge: ShellBridge = { inShell: true, invoke: invoke as unknown as ShellBridge["invoke"] };
  render(<AiReportView deps={() => ({ bridge, fetch: vi.fn(), now: () => 1 })} />);
  return invoke;
}

const calls = (invoke: ReturnType<typeof shell>, cmd: string) => invoke.mock.calls.filter(([c]) => c === cmd);
const generateButton = () => screen.getByRole("button", { name: /一键生成周报|AI 正在分析中/ });
const dataCard = () => screen.getByTestId("ai-data-card").textContent;

describe("AiReportView", () => {
  beforeEach(() => {
    resetAppStoreForTests();
    resetAiReportStoreForTests();
    useAppStore.setState({ entries: ENTRIES, tags: TAGS });
  });
  afterEach(() => {
    cleanup();
    dialogs.length = 0;
    vi.restoreAllMocks();
  });

  it("shows what it has loaded for this week, last week and a custom range", async () => {
    const user = userEvent.setup();
    shell({});
    expect(screen.getByRole("combobox", { name: "模版" })).toHaveDisplayValue("📋 标准周报");
    expect(screen.getByText("团队/领导常规汇报，全面展示工作成果")).toBeInTheDocument();
    expect(dataCard()).toMatch(
      new RegExp(`^已加载数据：${week.start} ~ ${week.end} · \\d+ 条记录 · 进展 1 · 计划 0 · 风险 1· 完成率 \\d+%$`),
    );
    await user.click(screen.getByRole("button", { name: "上周" }));
    expect(dataCard()).toContain(`${lastWeek.start} ~ ${lastWeek.end}`);
    expect(dataCard()).toContain("进展 0 · 计划 1 · 风险 0·");
    await user.click(screen.getByRole("button", { name: "自定义" }));
    await user.clear(screen.getByLabelText("开始日期"));
    await user.type(screen.getByLabelText("开始日期"), addDays(today, 1));
    expect(dataCard()).toContain("进展 0 · 计划 0 · 风险 0·");
  });

  it.each([
    ["no settings", { found: false as const }],
    ["an empty API key", { ...SETTINGS, api_key: "" }],
  ])("points to the settings with %s and sends nothing", async (_, reply) => {
    const user = userEvent.setup();
    const invoke = shell({ get_encrypted_ai_config: async () => reply });
    await user.click(generateButton());
    expect(await screen.findByRole("alert")).toHaveTextContent(/^请先在设置页配置 AI API Key$/);
    expect(generateButton()).toHaveTextContent("🤖 一键生成周报");
    expect(calls(invoke, "ai_summarize")).toHaveLength(0);
  });

  it("shows the rejection text and lets the user try again", async () => {
    const user = userEvent.setup();
    let release: (v: unknown) => void = () => {};
    const invoke = shell({
      get_encrypted_ai_config: async () => SETTINGS,
      ai_summarize: () => new Promise((_, reject) => (release = reject)),
    });
    await user.click(generateButton());
    await waitFor(() => expect(generateButton()).toBeDisabled());
    expect(generateButton()).toHaveTextContent("🤖 AI 正在分析中...");
    release("AI API 请求失败: https://x/: status code 404");
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "生成失败: AI API 请求失败: https://x/: status code 404",
    );
    expect(generateButton()).toBeEnabled();
    expect(calls(invoke, "ai_summarize")[0][1]).toMatchObject({
      template: "standard",
      apiKey: "sk-1",
      model: "deepseek-chat",
    });
  });

  it("fails cleanly on an answer that is no report", async () => {
    const user = userEvent.setup();
    shell({ get_encrypted_ai_config: async () => SETTINGS, ai_summarize: async () => "not json" });
    await user.click(generateButton());
    expect(await screen.findByRole("alert")).toHaveTextContent(/^生成失败: /);
  });

  it("renders a good answer, keeps it across a range change and exports the edited document", async () => {
    const user = userEvent.setup();
    shell({ get_encrypted_ai_config: async () => SETTINGS, ai_summarize: async () => STANDARD });
    await user.click(generateButton());
    const overview = await screen.findByRole("region", { name: "本周概览" });
    expect(within(overview).getByText("AI 概览 <b>粗</b>")).toBeInTheDocument();
    expect(screen.getByRole("region", { name: "风险问题 (1项)" })).toBeInTheDocument();

    await user.click(within(overview).getByRole("button", { name: "编辑" }));
    await user.type(within(overview).getByRole("textbox"), " 补充");
    await user.click(within(overview).getByRole("button", { name: "完成" }));

    await user.click(screen.getByRole("button", { name: "上周" }));
    expect(within(overview).getByText("AI 概览 <b>粗</b> 补充")).toBeInTheDocument();
    expect(screen.getByRole("region", { name: "风险问题 (0项)" })).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "导出周报" }));
    const props = dialogs.at(-1) as ReportExportDialogProps;
    expect(props.rangeLabel).toBe(`${lastWeek.start} ~ ${lastWeek.end}`);
    expect(props.template?.id).toBe("standard");
    expect(props.htmlContent).toContain("AI 概览 &lt;b&gt;粗&lt;/b&gt; 补充");
    expect(props.htmlContent).toContain(`${lastWeek.start} ~ ${lastWeek.end}`);
  });

  it("asks before regenerating and before a template change drops the report", async () => {
    const user = userEvent.setup();
    const invoke = shell({ get_encrypted_ai_config: async () => SETTINGS, ai_summarize: async () => STANDARD });
    await user.click(generateButton());
    await screen.findByRole("region", { name: "本周概览" });

    render(<ConfirmHost />);
    const answer = async (ok: boolean, asked = "重新生成将覆盖当前编辑内容，确定？") => {
      const question = await screen.findByRole("alertdialog", { name: "Scribwell" });
      expect(question).toHaveAccessibleDescription(asked);
      await user.click(within(question).getByRole("button", { name: ok ? "确定" : "取消" }));
    };
    await user.click(screen.getByRole("button", { name: "重新生成" }));
    await answer(false);
    expect(screen.getByRole("region", { name: "本周概览" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "重新生成" }));
    await answer(true);
    expect(generateButton()).toBeEnabled();
    expect(calls(invoke, "ai_summarize")).toHaveLength(1);

    await user.click(generateButton());
    await screen.findByRole("region", { name: "本周概览" });
    const templates = screen.getByRole("combobox", { name: "模版" });
    await user.selectOptions(templates, "brief");
    await answer(false, "切换模版将清除当前周报及编辑内容，确定？");
    expect(templates).toHaveValue("standard");
    expect(screen.getByRole("region", { name: "本周概览" })).toBeInTheDocument();
    await user.selectOptions(templates, "brief");
    await answer(true, "切换模版将清除当前周报及编辑内容，确定？");
    expect(templates).toHaveValue("brief");
    expect(screen.queryByRole("region", { name: "本周概览" })).toBeNull();
    expect(screen.getByText("快速同步/站会使用，仪表盘式一目了然")).toBeInTheDocument();
    expect(generateButton()).toBeEnabled();
  });

  it("keeps the report, its edits and a generation under way while another view is shown", async () => {
    const user = userEvent.setup();
    let release: (v: string) => void = () => {};
    const answers: Answers = {
      get_encrypted_ai_config: async () => SETTINGS,
      ai_summarize: () => new Promise((resolve) => (release = resolve)),
    };
    shell(answers);
    await user.click(screen.getByRole("button", { name: "上周" }));
    await user.click(generateButton());
    await waitFor(() => expect(generateButton()).toBeDisabled());
    // The user goes to another view while the AI writes.
    cleanup();
    release(STANDARD);
    await waitFor(() => expect(useAiReportStore.getState().report).not.toBeNull());

    const invoke = shell(answers);
    const overview = screen.getByRole("region", { name: "本周概览" });
    expect(screen.getByRole("button", { name: "上周" })).toHaveAttribute("aria-pressed", "true");
    await user.click(within(overview).getByRole("button", { name: "编辑" }));
    await user.type(within(overview).getByRole("textbox"), " 补充");
    cleanup();

    shell(answers);
    const again = screen.getByRole("region", { name: "本周概览" });
    expect(within(again).getByRole("textbox")).toHaveValue("AI 概览 <b>粗</b> 补充");
    await user.click(within(again).getByRole("button", { name: "完成" }));
    await user.click(screen.getByRole("button", { name: "导出周报" }));
    expect(dialogs.at(-1)?.htmlContent).toContain("AI 概览 &lt;b&gt;粗&lt;/b&gt; 补充");
    expect(calls(invoke, "ai_summarize")).toHaveLength(0);
  });

  it("取消 gives back the view as it was before the generation", async () => {
    const user = userEvent.setup();
    let fail: (e: unknown) => void = () => {};
    const pending: ((v: string) => void)[] = [];
    shell({
      get_encrypted_ai_config: async () => SETTINGS,
      ai_summarize: () =>
        new Promise((resolve, reject) => {
          fail = reject;
          pending.push(resolve);
        }),
    });
    expect(screen.queryByRole("button", { name: "取消" })).toBeNull();
    await user.click(generateButton());
    await waitFor(() => expect(generateButton()).toBeDisabled());
    fail("AI API 请求失败: 无法连接 AI 服务");
    const before = await screen.findByRole("alert");
    expect(before).toHaveTextContent("生成失败: AI API 请求失败: 无法连接 AI 服务");

    await user.click(generateButton());
    await waitFor(() => expect(generateButton()).toHaveTextContent("🤖 AI 正在分析中..."));
    expect(screen.queryByRole("alert")).toBeNull();
    await user.click(screen.getByRole("button", { name: "取消" }));
    expect(generateButton()).toHaveTextContent("🤖 一键生成周报");
    expect(generateButton()).toBeEnabled();
    expect(screen.queryByRole("button", { name: "取消" })).toBeNull();
    expect(screen.getByRole("alert")).toHaveTextContent("生成失败: AI API 请求失败: 无法连接 AI 服务");
  });
});

describe("rangeOf", () => {
  it.each([
    ["this", "2026-07-27", { start: "2026-07-27", end: "2026-08-02" }],
    ["this", "2026-08-02", { start: "2026-07-27", end: "2026-08-02" }],
    // On a Monday "last week" is the week just before, not the one before that.
    ["last", "2026-07-27", { start: "2026-07-20", end: "2026-07-26" }],
    ["last", "2026-01-01", { start: "2025-12-22", end: "2025-12-28" }],
    // A custom range is taken as it stands, even reversed.
    ["custom", "2026-07-27", { start: "2026-08-09", end: "2026-08-01" }],
  ] as const)("%s on %s", (id, today, expected) => {
    expect(rangeOf(id, today, "2026-08-09", "2026-08-01")).toEqual(expected);
  });
});
