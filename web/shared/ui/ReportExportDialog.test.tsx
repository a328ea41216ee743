import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ReportExportDialog } from "./ReportExportDialog";

const mocks = vi.hoisted(() => ({
  downloadBlob: vi.fn(),
  renderReportCanvas: vi.fn(),
  canvasToPng: vi.fn(),
}));

vi.mock("../lib/exportFile", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../lib/exportFile")>()),
  ...mocks,
}));

const LABEL = "2026-07-20 ~ 2026-07-26";

function open(onClose = vi.fn()) {
  render(<ReportExportDialog htmlContent="<p>周报</p>" rangeLabel={LABEL} onClose={onClose} />);
  return onClose;
}

describe("ReportExportDialog", () => {
  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    Object.values(mocks).forEach((m) => m.mockReset());
  });

  it("downloads the Word file and says so", async () => {
    open();
    await userEvent.click(screen.getByRole("button", { name: /下载 Word 文档/ }));
    expect(mocks.downloadBlob).toHaveBeenCalledWith(expect.any(Blob), "周报_2026-07-20-2026-07-26.doc");
    expect(screen.getByRole("status")).toHaveTextContent("✓ Word 已下载到本地");
  });

  it.each([
    ["PDF", /导出 PDF/, "PDF 导出失败：canvas too large"],
    ["PNG", /导出竖版图片/, "图片导出失败：canvas too large"],
  ])("a failed %s render is reported, never shown as done", async (_n, name, text) => {
    mocks.renderReportCanvas.mockRejectedValue(new Error("canvas too large"));
    open();
    const button = screen.getByRole("button", { name });
    await userEvent.click(button);
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(screen.queryByText(/已下载/)).toBeNull();
    expect(mocks.downloadBlob).not.toHaveBeenCalled();
    expect(button).toBeEnabled();
  });

  it("a canvas that gives no PNG is reported", async () => {
    mocks.renderReportCanvas.mockResolvedValue({});
    mocks.canvasToPng.mockRejectedValue(new Error("the canvas gave no image"));
    open();
    await userEvent.click(screen.getByRole("button", { name: /导出竖版图片/ }));
    expect(await screen.findByRole("alert")).toHaveTextContent("图片导出失败：the canvas gave no image");
    expect(mocks.downloadBlob).not.toHaveBeenCalled();
  });

  it("copies the HTML source, and reports a refused clipboard", async () => {
    const writeText = vi
      .fn()
      .mockResolvedValueOnce(undefined)
      .mockRejectedValueOnce(new DOMException("denied", "NotAllowedError"));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    open();
    await userEvent.click(screen.getByRole("button", { name: /复制 HTML 源码/ }));
    expect(writeText).toHaveBeenCalledWith("<p>周报</p>");
    expect(await screen.findByText("✓ 已复制")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByText("✓ 已复制")).toBeNull(), { timeout: 2500 });
    await userEvent.click(screen.getByRole("button", { name: /复制 HTML 源码/ }));
    expect(await screen.findByRole("alert")).toHaveTextContent("复制失败");
    expect(screen.getByRole("button", { name: /复制 HTML 源码/ })).toHaveTextContent("复制");
  });

  it("closes from the overlay and the cross, not from inside the panel", async () => {
    const onClose = open();
    await userEvent.click(screen.getByText("选择导出格式"));
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "关闭" }));
    await userEvent.click(screen.getByRole("dialog").parentElement!);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
