// The exports that WebKit draws itself inside the shell: the page hands over
// the document it built (with its texts escaped) and the file name; the shell
// prints it to PDF pages or takes its picture in a hidden view that runs no
// script, and saves the file in the download folder. Far faster than the
// picture drawn page by page in the webview, and the page's thread stays free.
import { inDesktopShell, invoke } from "../../../store/bridge";
import type { SavedFile } from "./saveFile";

export const shellDrawsExports = inDesktopShell;

const saved = (file: { name: string; folder: string }): SavedFile => ({ name: file.name, folder: file.folder || null });

// WebKit lays a printed page out, across and down, at 1.25 CSS pixels a point,
// 90 to the inch where CSS has 96 (its minimum shrink of a printed page): a
// pixel would print 1/15 larger than on screen. The root zoomed by 90/96 is
// laid out and cut into pages at the screen's 96 to the inch, so the report
// keeps its line breaks and a page holds what the screen's A4 height does.
// A root as wide as the paper (210 mm) would print at the right size too, but
// WebKit still places the page breaks by the narrower layout's page height.
// A page of the document's own size is cut by WebKit this share of its height.
export const PRINTED_PAGE_SHARE = 0.9375;
const PRINT_LAYOUT = `html{zoom:${PRINTED_PAGE_SHARE}}`;
// The bottom padding and margins after the last card would start a page of
// their own when the content ends near a page's foot: the pages end with it.
const PRINT_END =
  "body,body>:last-child,body>:last-child>:last-child{padding-bottom:0!important;margin-bottom:0!important}";

// WebKit's PDF writer embeds a TrueType font whole (DejaVu Sans, the usual
// Latin fallback, is most of a megabyte a style) and draws an OpenType font's
// outlines glyph by glyph: the printed text takes the CJK face the report's
// Chinese is drawn in anyway, its Latin letters too. Code keeps its monospace.
const PRINT_FONT =
  'body,body :not(:is(code,pre,kbd,samp),:is(code,pre,kbd,samp) *){font-family:"Noto Sans CJK SC",sans-serif!important}';

// The document's print rules (a white page without padding, as for a browser's
// own printing) are left out: the export keeps the look the report has on
// screen. Only style elements change; record texts are escaped and hold none.
export function withScreenLook(html: string, a4 = true): string {
  const style = `<style>${a4 ? PRINT_LAYOUT : ""}${PRINT_END}${PRINT_FONT}</style>`;
  const screen = html.replace(
    /(<style\b[^>]*>)([\s\S]*?)(<\/style>)/gi,
    (_all, open: string, css: string, close: string) =>
      open + css.replace(/@media\s+print\b/gi, "@media not print") + close,
  );
  const end = screen.search(/<\/head>/i);
  return end < 0 ? style + screen : screen.slice(0, end) + style + screen.slice(end);
}

// A4 pages, or pages of the given size in CSS pixels.
export async function shellPdf(
  html: string,
  fileName: string,
  page?: { width: number; height: number },
): Promise<SavedFile> {
  const pageSize = page ? `${Math.ceil(page.width)}x${Math.ceil(page.height)}` : null;
  return saved(await invoke("export_pdf", { html: withScreenLook(html, !page), fileName, pageSize }));
}

// The document laid out `width` CSS pixels wide, at twice its size.
export async function shellPng(html: string, fileName: string, width: number): Promise<SavedFile> {
  return saved(await invoke("export_png", { html, fileName, width: String(Math.round(width)) }));
}

// Starts the shell's view ahead of an export, as its dialog opens: its first
// document would otherwise wait for a new web process and its fonts.
export function prepareShellExports(): void {
  void invoke("prepare_exports").catch(() => {});
}
