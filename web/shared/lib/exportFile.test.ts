import { afterEach, describe, expect, it, vi } from "vitest";
import { buildWordDocument, over, parseColor, pdfPageCount, reportFileStem, wordBlob, type Rgba } from "./exportFile";
import { DEFAULT_TEMPLATES } from "./reportTemplates";

describe("reportFileStem", () => {
  it.each([
    ["2026-07-20 ~ 2026-07-26", "周报_2026-07-20-2026-07-26"],
    ["2026-07-20~2026-07-26", "周报_2026-07-20-2026-07-26"],
    ["2026-07-20  ~\t2026-07-26", "周报_2026-07-20-2026-07-26"],
    [" ~ ", "周报_-"],
    ["2026-07-20", "周报_2026-07-20"],
  ])("%j gives %s", (label, stem) => {
    expect(reportFileStem(label)).toBe(stem);
  });
});

describe("buildWordDocument", () => {
  const body = '<div class="page">报告 <b>正文</b></div>';

  it.each([
    ["the rule-based report", undefined, "周报", "#4C7CF3"],
    ["an executive AI report", DEFAULT_TEMPLATES[3], "管理层摘要", "#8B5CF6"],
  ])("for %s uses its title and accent", (_n, template, title, accent) => {
    const text = buildWordDocument(body, "2026-07-20 ~ 2026-07-26", "2026/7/27", template);
    const doc = new DOMParser().parseFromString(text, "text/html");
    expect(doc.querySelector("h1")?.textContent).toBe(`${title}  2026-07-20 ~ 2026-07-26`);
    expect(doc.querySelector("p")?.textContent).toBe("2026/7/27 生成");
    expect(text).toContain(`  th { background: ${accent}15; font-weight: 700; }`);
    expect(text).toContain(
      `  h3 { color: ${accent}; font-size: 16px; margin: 20px 0 10px; border-left: 3px solid ${accent}; padding-left: 10px; }`,
    );
    expect(text).toContain(`\n${body}\n</body>`);
  });

  it("starts the file with a UTF-8 byte-order mark", async () => {
    const blob = wordBlob("<p>中</p>");
    expect(blob.type).toBe("application/msword;charset=utf-8");
    const bytes = new Uint8Array(await blob.arrayBuffer());
    expect([...bytes.slice(0, 6)]).toEqual([0xef, 0xbb, 0xbf, 0x3c, 0x70, 0x3e]);
  });
});

describe("saveFile in the shell", () => {
  // A page interface whose download events the test plays.
  async function inShell() {
    let handler: ((e: { payload: unknown }) => void) | null = null;
    vi.resetModules();
    Object.assign(window, {
      __SW__: {
        core: { invoke: vi.fn() },
        event: {
          listen: vi.fn(async (_name: string, h: typeof handler) => {
            handler = h;
            return () => (handler = null);
          }),
          emit: vi.fn(),
        },
        process: { exit: vi.fn() },
      },
    });
    const mod = await import("./exportFile");
    const clicks: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push(this.download);
    });
    const land = (payload: unknown) => handler?.(payload === undefined ? { payload } : { payload });
    return { mod, clicks, land, listening: () => handler !== null };
  }

  afterEach(() => {
    delete (window as { __SW__?: unknown }).__SW__;
    vi.restoreAllMocks();
    vi.resetModules();
  });

  it("answers the name and folder the shell saved the file under, not another file's", async () => {
    const { mod, clicks, land, listening } = await inShell();
    const saved = mod.saveFile(new Blob(["x"]), "周报_a.pdf");
    await vi.waitFor(() => expect(clicks).toEqual(["周报_a.pdf"]));
    land({ suggested: "甘特图.pdf", name: "甘特图.pdf", folder: "/tmp/other" });
    land({ suggested: "周报_a.pdf", name: "周报_a (1).pdf", folder: "/home/u/下载" });
    await expect(saved).resolves.toEqual({ name: "周报_a (1).pdf", folder: "/home/u/下载" });
    await vi.waitFor(() => expect(listening()).toBe(false));
  });

  it("rejects with the shell's reason when the file could not be saved", async () => {
    const { mod, clicks, land } = await inShell();
    const saved = mod.saveFile(new Blob(["x"]), "周报_a.png");
    await vi.waitFor(() => expect(clicks).toHaveLength(1));
    land({ suggested: "周报_a.png", name: "", folder: "", error: "No space left on device" });
    await expect(saved).rejects.toThrow("保存失败：No space left on device");
  });
});

describe("the opaque colour a translucent border shows", () => {
  it.each([
    ["rgba(180, 83, 9, 0.14)", [180, 83, 9, 0.14]],
    ["rgb(180 83 9 / 14%)", [180, 83, 9, 0.14]],
    ["rgb(255, 255, 255)", [255, 255, 255, 1]],
    ["rgba(0, 0, 0, 0)", [0, 0, 0, 0]],
    ["color(srgb 1 0 0)", null],
  ])("reads %s", (text, rgba) => {
    expect(parseColor(text)).toEqual(rgba);
  });

  it("blends a border over its background as the webview paints it", () => {
    const under: Rgba = [200, 100, 40, 1];
    expect(over([100, 40, 0, 0.25], under).map(Math.round)).toEqual([175, 85, 30, 1]);
    // A translucent background over an opaque one, then a border over both.
    const panel = over([255, 255, 255, 0.2], [0, 50, 100, 1]);
    expect(panel.map(Math.round)).toEqual([51, 91, 131, 1]);
    expect(over([0, 0, 0, 0.5], panel).map(Math.round)).toEqual([26, 46, 66, 1]);
    expect(over([255, 255, 255, 0], under)).toEqual(under);
  });
});

describe("the PDF's page count", () => {
  const slice = 1123;
  it.each([
    // height, where the content ends, pages
    [900, 852, 1],
    [2808, 2700, 3],
    // A last slice holding only the body's bottom padding makes no page.
    [2300, 2200, 2],
    // Content a few pixels into the last slice keeps it.
    [2300, 2250, 3],
    // Less than a pixel over a page's end makes no page either.
    [1123.4, 1123.4, 1],
  ])("a picture %d tall whose content ends at %d has %d pages", (height, content, pages) => {
    expect(pdfPageCount(height, content, slice)).toBe(pages);
  });
});
