// The laid-out report (or an element of the page) as one vector picture, which
// the webview draws itself, and the PDF's page count from where its content ends.
import { opaqueBorders, parseColor } from "./opaqueBorders";
import { RENDER_TIMEOUT_MS, withTimeout } from "./pacing";
import { StyleStash } from "./styleStash";

export const PDF_LAYOUT_WIDTH = 794; // A4 at 96 px per inch
export const PNG_LAYOUT_WIDTH = 1080;

const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

// The laid-out report as one vector image, and the box of its body in it.
export interface ReportPicture {
  image: HTMLImageElement;
  left: number;
  top: number;
  width: number;
  height: number;
  // Where the last thing drawn ends, from the body's top; below it only the
  // body's own padding and background.
  contentHeight?: number;
}

// Room below the content for what it draws outside its box (a shadow).
const CONTENT_OVERHANG = 16;

// The A4 pages of a picture `height` tall, a `slice` each: a last page that
// would show nothing but the body's bottom padding is left out.
export function pdfPageCount(height: number, contentHeight: number, slice: number): number {
  const end = Math.min(height, contentHeight + CONTENT_OVERHANG);
  // A remainder of less than a pixel makes no page of its own.
  return Math.max(1, Math.ceil((end - 0.5) / slice));
}

// Whether an element draws anything of its own: a background, a border, a
// shadow, text of its own or replaced content.
function drawsItself(el: Element, view: Window): boolean {
  if (/^(img|svg|canvas|video|iframe|hr|input|textarea|select|button|object|embed)$/i.test(el.localName)) return true;
  for (const n of Array.from(el.childNodes)) if (n.nodeType === 3 && n.textContent?.trim()) return true;
  const cs = view.getComputedStyle(el);
  const c = parseColor(cs.backgroundColor);
  return (
    (c !== null && c[3] > 0) ||
    cs.backgroundImage !== "none" ||
    cs.boxShadow !== "none" ||
    ["top", "right", "bottom", "left"].some(
      (side) =>
        cs.getPropertyValue(`border-${side}-style`) !== "none" &&
        parseFloat(cs.getPropertyValue(`border-${side}-width`)) > 0,
    )
  );
}

// The lowest edge of what the body's content draws: a box that draws itself
// counts whole, with what overflows it, one that does not counts by what it
// holds. Text of the body's own counts as reaching its end.
function contentBottom(el: Element, view: Window): number {
  if (el === el.ownerDocument.body && Array.from(el.childNodes).some((n) => n.nodeType === 3 && n.textContent?.trim()))
    return Infinity;
  let bottom = -Infinity;
  for (const child of Array.from(el.children)) {
    const box = child.getBoundingClientRect();
    if (box.height <= 0 && box.width <= 0) continue;
    const end = drawsItself(child, view)
      ? Math.max(box.bottom, box.top + child.scrollHeight)
      : contentBottom(child, view);
    bottom = Math.max(bottom, end);
  }
  return bottom;
}

// Lays the report out in an off-screen frame of the given width and turns the
// laid-out document into an SVG image, which the webview draws itself: each
// page or strip is then a cheap draw of part of that image, so no canvas grows
// with the report and the page keeps answering between pieces. The frame
// shares the page's policy, so no inline script of the report would run;
// record texts arrive escaped.
export function layoutReport(htmlContent: string, width: number, settleMs: number): Promise<ReportPicture> {
  const frame = document.createElement("iframe");
  frame.setAttribute("aria-hidden", "true");
  frame.tabIndex = -1;
  // A frame one pixel high: a fragment without a doctype lays out in quirks
  // mode, where the body is at least as tall as the frame.
  frame.style.cssText = `position:fixed;left:-9999px;top:0;width:${width}px;height:1px;border:0`;
  document.body.appendChild(frame);
  return withTimeout(pictureOf(frame, htmlContent, width, settleMs), RENDER_TIMEOUT_MS).finally(() => frame.remove());
}

async function pictureOf(
  frame: HTMLIFrameElement,
  htmlContent: string,
  width: number,
  settleMs: number,
): Promise<ReportPicture> {
  const doc = frame.contentDocument;
  if (!doc) throw new Error("export frame has no document");
  doc.open();
  doc.write(htmlContent);
  doc.close();
  // The one-pixel frame would show a scroll bar (WebKitGTK's take room), which
  // the picture has not: lay both out at the full width.
  doc.documentElement.style.overflow = "hidden";
  await doc.fonts?.ready;
  const body = doc.body;
  if (!body) throw new Error("report has no body");
  void body.offsetHeight;
  await nextFrame();
  await sleep(settleMs);
  const height = body.scrollHeight;
  if (height <= 0) throw new Error("the report rendered empty");
  const box = body.getBoundingClientRect();
  const root = doc.documentElement;
  const pageHeight = Math.max(root.scrollHeight, Math.ceil(box.top + height));
  // The Word namespaces of the report's root would put its elements outside XHTML.
  const copy = root.cloneNode(true) as HTMLElement;
  opaqueBorders(root, copy, "#ffffff");
  for (const name of copy.getAttributeNames())
    if (name === "xmlns" || name.startsWith("xmlns:")) copy.removeAttribute(name);
  const image = await svgImage(new XMLSerializer().serializeToString(copy), width, pageHeight);
  const view = doc.defaultView;
  const end = view ? contentBottom(body, view) : Infinity;
  const contentHeight = end === -Infinity || end === Infinity ? height : Math.max(0, end - box.top);
  return { image, left: 0, top: box.top, width, height, contentHeight };
}

// An HTML document's markup as an SVG image of the given size in layout pixels.
async function svgImage(markup: string, width: number, height: number): Promise<HTMLImageElement> {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}">` +
    `<foreignObject x="0" y="0" width="${width}" height="${height}">${markup}</foreignObject></svg>`;
  const image = new Image();
  image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  try {
    await image.decode();
  } catch {
    throw new Error("报告无法绘制");
  }
  return image;
}

// An element of the page as laid out now, as a vector picture of its own size
// on the given background and at full opacity, taken by html-to-image; the
// translucent borders of its large boxes are made opaque while it is taken.
// `styleProperties` names the computed properties worth copying to each
// element of the picture, where a browser would otherwise have all of them
// copied one by one (a minute's work for a chart of a thousand rows).
export async function elementPicture(
  el: HTMLElement,
  background: string,
  styleProperties?: readonly string[],
): Promise<ReportPicture> {
  const width = Math.max(1, Math.ceil(el.offsetWidth));
  const height = Math.max(1, Math.ceil(el.offsetHeight));
  const { toSvg } = await import("html-to-image");
  const stash = new StyleStash();
  opaqueBorders(el, el, background, (e, prop, value) => stash.set(e, prop, value, true));
  let url: string;
  try {
    url = await withTimeout(
      toSvg(el, {
        width,
        height,
        backgroundColor: background,
        style: { opacity: "1", margin: "0" },
        ...(styleProperties ? { includeStyleProperties: [...styleProperties] } : {}),
      }),
      RENDER_TIMEOUT_MS,
    );
  } finally {
    stash.restore();
  }
  const image = new Image();
  image.src = url;
  try {
    await image.decode();
  } catch {
    throw new Error("图表无法绘制");
  }
  return { image, left: 0, top: 0, width, height };
}
