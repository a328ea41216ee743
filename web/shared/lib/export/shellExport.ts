// The exports that WebKit draws itself inside the shell: the page hands over
// the document it built (with its texts escaped) and the file name; the shell
// prints it to PDF pages or takes its picture in a hidden view that runs no
// script, and saves the file in the download folder. Far faster than the
// picture drawn page by page in the webview, and the page's thread stays free.
import { inDesktopShell, invoke } from "../../../store/bridge";
import type { SavedFile } from "./saveFile";

export const shellDrawsExports = inDesktopShell;

const saved = (file: { name: string; folder: string }): SavedFile => ({ name: file.name, folder: file.folder || null });

// A4 pages, or pages of the given size in CSS pixels.
export async function shellPdf(
  html: string,
  fileName: string,
  page?: { width: number; height: number },
): Promise<SavedFile> {
  const pageSize = page ? `${Math.ceil(page.width)}x${Math.ceil(page.height)}` : null;
  return saved(await invoke("export_pdf", { html, fileName, pageSize }));
}

// The document laid out `width` CSS pixels wide, at twice its size.
export async function shellPng(html: string, fileName: string, width: number): Promise<SavedFile> {
  return saved(await invoke("export_png", { html, fileName, width: String(Math.round(width)) }));
}
