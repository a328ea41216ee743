import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { PRIVACY_URL } from "../../shared/lib/privacy";
import { fakeInvoke } from "../../store/testing";

const shell = vi.hoisted(() => ({ inside: false, invoke: vi.fn() }));
vi.mock("../../store/bridge", () => ({
  get inDesktopShell() {
    return shell.inside;
  },
  invoke: shell.invoke,
  endProgram: vi.fn(),
}));

const { SettingsView } = await import("./SettingsView");
const { fakeShellStorage } = await import("../../store/testing");
const { resetStorageStateForTests } = await import("../../store/storageState");

const card = (title: string) => (
  <div className="card">
    <h3>{title}</h3>
  </div>
);
const CARDS = {
  appUpdate: card("应用更新"),
  contentUpdate: card("内容更新"),
  aiProvider: <h3>🤖 AI 服务配置</h3>,
  sync: <p>同步表单</p>,
};

describe("SettingsView", () => {
  beforeEach(() => {
    localStorage.clear();
    shell.invoke.mockReset();
    resetStorageStateForTests();
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it("outside the shell asks nothing, shows v... and opens the privacy page in a browser window", async () => {
    shell.inside = false;
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    render(<SettingsView cards={CARDS} />);
    expect(screen.getByTestId("app-version")).toHaveTextContent("当前版本：v...");
    await userEvent.click(screen.getByRole("button", { name: "📄 隐私政策" }));
    expect(open).toHaveBeenCalledWith(PRIVACY_URL, "_blank", "noopener");
    expect(shell.invoke).not.toHaveBeenCalled();
  });

  it("inside the shell shows the shell's version and hands the privacy page to the shell", async () => {
    shell.inside = true;
    shell.invoke.mockImplementation(fakeInvoke({ get_app_version: "2.9.2" }));
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    render(<SettingsView cards={CARDS} />);
    expect(await screen.findByText("v2.9.2")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "📄 隐私政策" }));
    expect(shell.invoke).toHaveBeenCalledWith("open_url", { url: PRIVACY_URL });
    expect(open).not.toHaveBeenCalled();
  });

  it("stands its own cards and the handed-in ones in their fixed order", () => {
    shell.inside = false;
    render(<SettingsView cards={CARDS} />);
    const titles = [...document.querySelectorAll(".card h3")].map((h) => h.textContent);
    expect(titles).toEqual(["快捷键", "应用更新", "内容更新", "🤖 AI 服务配置", "🔄 多端同步", "数据管理"]);
    expect(screen.getByTestId("sync-card")).toHaveTextContent("同步表单");
    expect(screen.getByTestId("data-card")).not.toHaveTextContent("存储键");
  });

  it("in a browser shows how much of the quota the program uses, the records apart, and the copies it keeps", async () => {
    shell.inside = false;
    localStorage.setItem("sw-entries", "记".repeat(524_288));
    localStorage.setItem("sw-tags-unreadable", "{broken");
    render(<SettingsView cards={CARDS} />);
    const usage = screen.getByTestId("storage-usage");
    await vi.waitFor(() => expect(usage).toHaveTextContent("本地存储已用 20%：1.0 MB / 5.0 MB"));
    expect(usage).toHaveTextContent(/其中工作记录（\d+ 条条目及标签、分类）占 1\.0 MB/);
    expect(screen.getByRole("meter", { name: "本地存储用量" })).toHaveAttribute("aria-valuenow", "20");
    expect(screen.getByTestId("kept-copies")).toHaveTextContent("sw-tags-unreadable · 25 B");
    expect(screen.getByTestId("data-note")).toHaveTextContent(
      /^所有数据存储在本地浏览器中。只有在设置并登录多端同步后/,
    );
  });

  it("counts no entries while only the samples are shown, which are not stored", async () => {
    shell.inside = false;
    render(<SettingsView cards={CARDS} />);
    await vi.waitFor(() => expect(screen.getByTestId("storage-usage")).toHaveTextContent("工作记录（0 条条目"));
  });

  it("in the program speaks of its database and the disk, not of a quota", async () => {
    shell.inside = true;
    const status = {
      writable: true,
      message: "",
      notices: [],
      records_bytes: 3 * 1024 * 1024,
      free_bytes: 40 * 1024 * 1024 * 1024,
      records_path: "/home/u/资料/records.db",
      warn_below_bytes: 1,
    };
    shell.invoke.mockImplementation(async (cmd: string) => (cmd === "storage_status" ? status : null));
    fakeShellStorage();
    localStorage.setItem("sw-entries", "[]");
    render(<SettingsView cards={CARDS} />);
    const usage = screen.getByTestId("storage-usage");
    await vi.waitFor(() => expect(usage).toHaveTextContent("占 3.0 MB，所在磁盘还剩 40.0 GB"));
    expect(usage).not.toHaveTextContent("5.0 MB");
    expect(screen.queryByRole("meter")).toBeNull();
    const note = screen.getByTestId("data-note");
    expect(note).toHaveTextContent(
      "本程序自己的数据库中，位于这台电脑上你的用户资料文件夹里（/home/u/资料/records.db）",
    );
    expect(note).not.toHaveTextContent("浏览器");
    expect(note).not.toHaveTextContent("不会上传");
  });
});
