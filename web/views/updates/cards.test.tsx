import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { DownloadEvent } from "../../store/bridge";

const shell = vi.hoisted(() => ({ inside: true, invoke: vi.fn() }));
vi.mock("../../store/bridge", () => ({
  get inDesktopShell() {
    return shell.inside;
  },
  invoke: shell.invoke,
}));

const { AnnouncementBanner } = await import("./AnnouncementBanner");
const { AppUpdateCard } = await import("./AppUpdateCard");
const { ContentUpdateCard } = await import("./ContentUpdateCard");
const { setUpdateStatus } = await import("./updateStatus");
const { StartupLine } = await import("./UpdatePrompt");

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  shell.invoke.mockReset();
  shell.inside = true;
  delete window.__SW__;
});

describe("AnnouncementBanner", () => {
  it("opens its link through the shell; the close button only closes", async () => {
    shell.invoke.mockResolvedValue(null);
    const onClose = vi.fn();
    render(<AnnouncementBanner text="新功能上线" url="https://example.com/n" onClose={onClose} />);
    const bar = screen.getByRole("status");
    expect(bar).toHaveTextContent("📣 新功能上线 → 点击查看");
    await userEvent.click(bar);
    expect(shell.invoke).toHaveBeenCalledWith("open_url", { url: "https://example.com/n" });
    await userEvent.click(screen.getByRole("button", { name: "关闭公告" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(shell.invoke).toHaveBeenCalledTimes(1);
  });

  it("without a link shows the text alone and does not react; outside the shell a link opens a window", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    render(<AnnouncementBanner text="<b>维护</b>" url={null} onClose={() => {}} />);
    expect(screen.getByRole("status").textContent).toBe("📣 <b>维护</b>✕");
    await userEvent.click(screen.getByRole("status"));
    expect(shell.invoke).not.toHaveBeenCalled();
    cleanup();
    shell.inside = false;
    render(<AnnouncementBanner text="x" url="https://example.com/" onClose={() => {}} />);
    await userEvent.click(screen.getByRole("status"));
    expect(open).toHaveBeenCalledWith("https://example.com/", "_blank", "noopener");
  });
});

describe("AppUpdateCard", () => {
  beforeEach(() => setUpdateStatus({ state: "idle" }));

  it("is disabled while downloading, shows the ready note, and keeps the status across visits", async () => {
    let finish: () => void = () => {};
    const update = {
      version: "2.9.3",
      body: "",
      currentVersion: "2.9.2",
      date: null,
      rawJson: {},
      downloadAndInstall: (onEvent?: (e: DownloadEvent) => void) => {
        onEvent?.({ event: "Started", data: { contentLength: 200 } });
        onEvent?.({ event: "Progress", data: { chunkLength: 90 } });
        return new Promise<void>((r) => (finish = r));
      },
    };
    window.__SW__ = { updater: { check: async () => update } } as unknown as Window["__SW__"];
    render(<AppUpdateCard />);
    const button = screen.getByRole("button");
    expect(screen.getByRole("status")).toHaveTextContent("未检查");
    await userEvent.click(button);
    await screen.findByText("下载中... 45%");
    expect(button).toBeDisabled();
    expect(button).toHaveTextContent("检查中...");
    // A card shown anew mid-download is disabled through the status alone.
    cleanup();
    render(<AppUpdateCard />);
    expect(screen.getByRole("button")).toBeDisabled();
    finish();
    await screen.findByText("新版本 2.9.3 已就绪");
    expect(screen.getByText("新版本已下载完成，下次启动应用时将自动安装。")).toBeInTheDocument();
    expect(screen.getByRole("button")).toBeEnabled();
    expect(screen.getByRole("button")).toHaveTextContent("检查更新");
  });
});

describe("StartupLine", () => {
  it("tells of an update that did not start below the line, and only then", () => {
    const line = { text: "正在初始化...", color: "#999" };
    render(<StartupLine line={line} />);
    expect(screen.getByTestId("startup-line")).toHaveTextContent("正在初始化...");
    expect(screen.queryByRole("alert")).toBeNull();
    cleanup();
    window.__SW__ = {
      updater: { check: async () => null, lastUpdateFailure: "新版本 2.9.3 未能启动，已继续使用当前版本。" },
    } as unknown as Window["__SW__"];
    render(<StartupLine line={line} />);
    expect(screen.getByRole("alert")).toHaveTextContent("新版本 2.9.3 未能启动，已继续使用当前版本。");
    expect(screen.getByRole("alert")).toHaveStyle({ color: "#dc3545" });
  });
});

describe("ContentUpdateCard", () => {
  it("starts with a hint and colours the outcome", async () => {
    shell.invoke
      .mockResolvedValueOnce({ ok: true, data: "{}" })
      .mockResolvedValueOnce({ ok: false, message: "暂无新内容" });
    render(<ContentUpdateCard />);
    const line = screen.getByRole("status");
    expect(line).toHaveTextContent("点击按钮检查");
    await userEvent.click(screen.getByRole("button", { name: "检查内容更新" }));
    await waitFor(() => expect(line).toHaveTextContent("内容已更新"));
    expect(line).toHaveStyle({ color: "var(--success)" });
    await userEvent.click(screen.getByRole("button", { name: "检查内容更新" }));
    await waitFor(() => expect(line).toHaveTextContent("暂无新内容"));
    expect(line).toHaveStyle({ color: "var(--text-muted)" });
  });
});
