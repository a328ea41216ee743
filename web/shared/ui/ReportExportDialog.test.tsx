import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ReportExportDialog } from "./ReportExportDialog";

const mocks = vi.hoisted(() => ({
  saveFile: vi.fn(),
  layoutReport: vi.fn(),
  pictureToPdf: vi.fn(),
  pictureToPng: vi.fn(),
}));

vi.mock("../lib/export/saveFile", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../lib/export/saveFile")>()),
  saveFile: mocks.saveFile,
}));
vi.mock("../lib/export/reportPicture", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../lib/export/reportPicture")>()),
  layoutReport: mocks.layoutReport,
}));
vi.mock("../lib/export/pdf", () => ({ pictureToPdf: mocks.pictureToPdf }));
vi.mock("../lib/export/png", () => ({ pictureToPng: mocks.pictureToPng }));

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

  it.each([
    [
      "in the shell",
      { name: "周报_2026-07-20-2026-07-26 (1).doc", folder: "/home/u/下载" },
      "：周报_2026-07-20-2026-07-26 (1).doc，位于 /home/u/下载",
    ],
    ["outside it", { name: "周报_2026-07-20-2026-07-26.doc", folder: null }, "：周报_2026-07-20-2026-07-26.doc"],
  ])("saves the Word file and says under which name and where, %s", async (_n, saved, where) => {
    mocks.saveFile.mockResolvedValue(saved);
    open();
    await userEvent.click(screen.getByRole("button", { name: /下载 Word 文档/ }));
    expect(mocks.saveFile).toHaveBeenCalledWith(expect.any(Blob), "周报_2026-07-20-2026-07-26.doc");
    expect(await screen.findByRole("status")).toHaveTextContent(`✓ Word 已下载到本地${where}`);
  });

  it("shows how far a PDF has come, then where it went", async () => {
    let finish: (b: Blob) => void = () => {};
    mocks.layoutReport.mockResolvedValue({});
    mocks.pictureToPdf.mockImplementation((_pic, onProgress: (d: number, t: number) => void) => {
      onProgress(1, 3);
      return new Promise<Blob>((ok) => (finish = ok));
    });
    mocks.saveFile.mockResolvedValue({ name: "周报_2026-07-20-2026-07-26.pdf", folder: "/home/u/Downloads" });
    open();
    const button = screen.getByRole("button", { name: /导出 PDF/ });
    await userEvent.click(button);
    expect(await screen.findByText("生成中… 第 1/3 页")).toBeInTheDocument();
    expect(button).toBeDisabled();
    finish(new Blob(["%PDF"]));
    expect(await screen.findByRole("status")).toHaveTextContent(
      "✓ PDF 已下载到本地：周报_2026-07-20-2026-07-26.pdf，位于 /home/u/Downloads",
    );
    expect(button).toBeEnabled();
  });

  it.each([
    ["PDF", /导出 PDF/, "PDF 导出失败：canvas too large"],
    ["PNG", /导出竖版图片/, "图片导出失败：canvas too large"],
  ])("a failed %s render is reported, never shown as done", async (_n, name, text) => {
    mocks.layoutReport.mockRejectedValue(new Error("canvas too large"));
    open();
    const button = screen.getByRole("button", { name });
    await userEvent.click(button);
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(screen.queryByText(/已下载/)).toBeNull();
    expect(mocks.saveFile).not.toHaveBeenCalled();
    expect(button).toBeEnabled();
  });

  it.each([
    [
      "an image that cannot be encoded",
      () => mocks.pictureToPng.mockRejectedValue(new Error("no image")),
      "图片导出失败：no image",
    ],
    [
      "a file the shell could not save",
      () => {
        mocks.pictureToPng.mockResolvedValue(new Blob(["png"]));
        mocks.saveFile.mockRejectedValue(new Error("保存失败：No space left on device"));
      },
      "图片导出失败：保存失败：No space left on device",
    ],
  ])("%s is reported", async (_n, arrange, text) => {
    mocks.layoutReport.mockResolvedValue({});
    arrange();
    open();
    await userEvent.click(screen.getByRole("button", { name: /导出竖版图片/ }));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(screen.queryByText(/已下载/)).toBeNull();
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
