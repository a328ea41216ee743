import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import STARTUP_STATUS from "../../../tests/support/startup-status.json";
import type { ChangelogReply, StartupStatus } from "../../store/shellCommands";
import { fakeInvoke } from "../../store/testing";

const shell = vi.hoisted(() => ({ invoke: vi.fn(), exit: vi.fn() }));
vi.mock("../../store/bridge", () => ({
  inDesktopShell: true,
  invoke: shell.invoke,
  endProgram: shell.exit,
}));

const { StartupStatusStep, PANEL_MS, FAILED_PANEL_MS, STARTUP_DEADLINE_MS } = await import("./StartupStatusStep");

const STATUS = { ...STARTUP_STATUS, notice: "本周五晚间维护" };

function answer(
  init: StartupStatus | Error,
  changelog: ChangelogReply = { found: true, content: "## v2.9.2\n- 新增设置页" },
) {
  shell.invoke.mockImplementation(
    fakeInvoke({
      init_check: () => {
        if (init instanceof Error) throw init.message;
        return init;
      },
      get_changelog: changelog,
    }),
  );
}

const flush = () => act(async () => {});
const wait = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
const line = () => screen.getByTestId("startup-line");

describe("StartupStatusStep", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    shell.invoke.mockReset();
    shell.exit.mockReset();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("waits with placeholders, then shows the notice and the what's-new dialog once per version", async () => {
    answer(STATUS);
    const onDone = vi.fn();
    render(<StartupStatusStep onDone={onDone} />);
    expect(screen.getByTestId("startup-notice")).toHaveTextContent("加载中...");
    expect(screen.getByTestId("startup-version")).toHaveTextContent("📌 当前版本：...");
    expect(line()).toHaveTextContent("正在初始化...");
    await flush();
    expect(screen.getByTestId("startup-notice")).toHaveTextContent("本周五晚间维护");
    expect(screen.getByTestId("startup-version")).toHaveTextContent("📌 当前版本：2.9.2");
    expect(screen.queryByRole("dialog")).toBeNull();
    await wait(PANEL_MS);
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await flush();
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent(/^v2\.9\.2$/);
    expect(screen.getByRole("listitem")).toHaveTextContent(/^新增设置页$/);
    expect(shell.invoke).toHaveBeenCalledWith("get_changelog", { version: "2.9.2" });
    expect(onDone).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "知道了" }));
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("sw-last-changelog-ver")).toBe("2.9.2");
    expect(shell.invoke.mock.calls.filter(([c]) => c === "init_check")).toHaveLength(1);

    cleanup();
    const again = vi.fn();
    render(<StartupStatusStep onDone={again} />);
    await flush();
    await wait(PANEL_MS);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(again).toHaveBeenCalledTimes(1);
  });

  it("shows only the forced screen, never finishes, and quits with 0", async () => {
    answer({ ...STATUS, needs_update: true, force_update: true, latest_version: "3.0.0" });
    const onDone = vi.fn();
    render(<StartupStatusStep onDone={onDone} />);
    await flush();
    expect(screen.getByText("此版本已停止支持，必须更新")).toBeInTheDocument();
    expect(screen.getByText("当前版本：2.9.2 → 最新版本：3.0.0")).toBeInTheDocument();
    expect(screen.queryByTestId("startup-notice")).toBeNull();
    expect(line()).toHaveTextContent("正在初始化...");
    await wait(60_000);
    expect(onDone).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "退出程序" }));
    expect(shell.exit).toHaveBeenCalled();
  });

  it("forced install without the updater reports into the screen's line", async () => {
    vi.useRealTimers();
    answer({ ...STATUS, needs_update: true, force_update: true, latest_version: "3.0.0" });
    render(<StartupStatusStep onDone={() => {}} />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "立即更新" }));
    expect(line()).toHaveTextContent("正在检查更新...");
    expect(line()).toHaveStyle({ color: "#1967d2" });
    await waitFor(() => expect(line()).toHaveTextContent("更新失败: The updater is not available"));
    expect(line()).toHaveStyle({ color: "#dc3545" });
  });

  it("an optional update shows a banner that closes; an older server warns", async () => {
    answer({ ...STATUS, needs_update: true, latest_version: "2.10.0" });
    localStorage.setItem("sw-last-changelog-ver", "2.9.2");
    const onDone = vi.fn();
    render(<StartupStatusStep onDone={onDone} />);
    await flush();
    expect(screen.getByRole("status")).toHaveTextContent("新版本 2.10.0 已发布（当前 2.9.2）— 可正常使用，建议更新");
    fireEvent.click(screen.getByTitle("关闭"));
    expect(screen.queryByText(/已发布/)).toBeNull();
    await wait(PANEL_MS);
    expect(onDone).toHaveBeenCalledTimes(1);

    cleanup();
    answer({ ...STATUS, force_update: true, is_downgrade: true, latest_version: "2.9.1" });
    render(<StartupStatusStep onDone={() => {}} />);
    await flush();
    expect(screen.queryByText(/必须更新|已发布/)).toBeNull();
    expect(line()).toHaveTextContent("⚠️ 服务器版本(2.9.1)低于客户端(2.9.2)，可能为伪造服务器");
    expect(line()).toHaveStyle({ color: "#f59e0b" });
  });

  it("a failed init_check shows its text, then passes on without a dialog", async () => {
    answer(new Error("dispatcher unavailable"));
    const onDone = vi.fn();
    render(<StartupStatusStep onDone={onDone} />);
    await flush();
    expect(line()).toHaveTextContent("初始化失败: dispatcher unavailable");
    expect(line()).toHaveStyle({ color: "#dc3545" });
    expect(screen.getByTestId("startup-notice")).toHaveTextContent("加载中...");
    await wait(FAILED_PANEL_MS - 1);
    expect(onDone).not.toHaveBeenCalled();
    await wait(1);
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("an answer that does not come in time takes the failure path, and a late one changes nothing", async () => {
    let late: (v: unknown) => void = () => {};
    shell.invoke.mockImplementation((cmd: string) =>
      cmd === "init_check" ? new Promise((ok) => (late = ok)) : Promise.resolve({ found: false }),
    );
    const onDone = vi.fn();
    render(<StartupStatusStep onDone={onDone} />);
    await wait(STARTUP_DEADLINE_MS - 1);
    expect(line()).toHaveTextContent("正在初始化...");
    await wait(1);
    expect(line()).toHaveTextContent("初始化失败: 启动检查超过 15 秒仍未完成");
    expect(line()).toHaveStyle({ color: "#dc3545" });
    await wait(FAILED_PANEL_MS);
    expect(onDone).toHaveBeenCalledTimes(1);

    late({ ...STATUS, needs_update: true, force_update: true, latest_version: "3.0.0" });
    await flush();
    expect(screen.queryByText("此版本已停止支持，必须更新")).toBeNull();
    expect(screen.getByTestId("startup-notice")).toHaveTextContent("加载中...");
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it("falls back when the changelog is unusable, rendered like any changelog", async () => {
    answer(STATUS, { found: true, content: "<html><body>oops" });
    render(<StartupStatusStep onDone={() => {}} />);
    await flush();
    await wait(PANEL_MS);
    await flush();
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent(/^Scribwell v2\.9\.2$/);
    expect(screen.getByTestId("changelog-text").textContent).toBe(
      "Scribwell v2.9.2新版本已安装，请查看更新日志了解最新变化。",
    );
  });
});
