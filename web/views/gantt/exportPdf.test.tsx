import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import {
  CHART_STYLE_PROPERTIES,
  exportBackground,
  exportRange,
  imageSize,
  pdfPlacement,
  strips,
  STRIP_OVERLAP,
} from "./exportPdf";
import { chartTask } from "./chart";
import { GanttView } from "./GanttView";
import { PROJECTS_KEY, TASKS_KEY, type GanttTask } from "./records";

const capture = vi.hoisted(() => ({
  picture: vi.fn(),
  strips: [] as { top: number; height: number; scale: number; background: string; cardOpacity: string }[],
  pdfs: [] as { options: unknown; images: unknown[][] }[],
  saved: [] as string[],
}));

// jsdom draws nothing: the picture and its strips are stand-ins of their sizes.
vi.mock("../../shared/lib/export/reportPicture", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shared/lib/export/reportPicture")>()),
  elementPicture: capture.picture,
}));
vi.mock("../../shared/lib/export/strips", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shared/lib/export/strips")>()),
  jpegStrips: async (
    pic: { width: number },
    list: { top: number; height: number }[],
    { scale, background }: { scale: number; background: string },
    take: (i: number, jpeg: string, size: { width: number; height: number }) => void,
  ) => {
    for (const [i, { top, height }] of list.entries()) {
      capture.strips.push({
        top,
        height,
        scale,
        background,
        cardOpacity: document.querySelector<HTMLElement>('[data-testid="gantt-card"]')!.style.opacity,
      });
      take(i, "data:image/jpeg;base64,", { width: Math.round(pic.width * scale), height: Math.round(height * scale) });
      await Promise.resolve();
    }
  },
}));
vi.mock("../../shared/lib/export/saveFile", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shared/lib/export/saveFile")>()),
  saveFile: async (_blob: Blob, name: string) => {
    capture.saved.push(name);
    return { name, folder: "/home/u/下载" };
  },
}));
vi.mock("jspdf", () => ({
  jsPDF: class {
    record: { options: unknown; images: unknown[][] };
    constructor(options: unknown) {
      this.record = { options, images: [] };
      capture.pdfs.push(this.record);
    }
    addImage(...args: unknown[]) {
      this.record.images.push(args);
    }
    output() {
      return new Blob(["%PDF"]);
    }
  },
}));

const T = (id: string, startDate: string, endDate: string, projectId = "p1"): GanttTask => ({
  id,
  projectId,
  name: id,
  startDate,
  endDate,
  progress: 0,
  status: "pending",
  order: 0,
  createdAt: 1,
});

describe("page size", () => {
  it.each([
    [3000, 1200, { orientation: "landscape", w: 3000, h: 1200 }],
    [1200, 3000, { orientation: "portrait", w: 1200, h: 3000 }],
    [900, 900, { orientation: "landscape", w: 900, h: 900 }],
    // Longer than jsPDF keeps: shrunk in proportion so that nothing is cut.
    [16384, 4096, { orientation: "landscape", w: 10800, h: 2700 }],
    [5001, 21600, { orientation: "portrait", w: 2501, h: 10800 }],
  ])("a %d × %d canvas", (w, h, placement) => {
    expect(pdfPlacement(w, h)).toEqual(placement);
  });
});

describe("image and strips", () => {
  it.each([
    [1000, 400, { width: 3000, height: 1200, scale: 3 }],
    // The longer side is held to 16,384 pixels, the other in proportion.
    [10000, 500, { width: 16384, height: 819, scale: 1.6384 }],
    [800, 20000, { width: 655, height: 16384, scale: 0.8192 }],
  ])("a %d × %d chart", (w, h, size) => {
    expect(imageSize(w, h)).toEqual(size);
  });

  it.each([
    [1200, 699],
    [1000, 250],
    [3, 1],
    [250, 250],
  ])("strips of an image %d rows tall, %d at a time, cover it with each reaching into the next", (height, rows) => {
    const list = strips(height, rows);
    expect(list[0].y).toBe(0);
    expect(list.at(-1)!.y + list.at(-1)!.rows).toBe(height);
    for (const [i, s] of list.entries()) {
      const next = list[i + 1];
      if (next) expect(next.y).toBe(s.y + rows);
      expect(s.rows).toBe(Math.min(rows + STRIP_OVERLAP, height - s.y));
    }
  });
});

it("the exported range covers every task day, empty dates left out", () => {
  const tasks = [T("a", "2026-06-10", "2026-07-12"), T("b", "2026-06-03", "2026-06-20", "gone"), T("c", "", "")].map(
    chartTask,
  );
  expect(exportRange(tasks, "2026-07-29")).toEqual({ rangeStart: "2026-06-03", rangeDays: 40 });
  expect(exportRange([T("c", "", "")].map(chartTask), "2026-07-29")).toBeNull();
});

it("the background is the theme's root colour, else #0f172a", () => {
  document.documentElement.style.setProperty("--bg-root", " #fdf2f8 ");
  expect(exportBackground()).toBe("#fdf2f8");
  document.documentElement.style.removeProperty("--bg-root");
  expect(exportBackground()).toBe("#0f172a");
});

describe("exporting from the view", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 6, 29, 10));
    localStorage.clear();
    capture.pdfs.length = 0;
    capture.saved.length = 0;
    capture.strips.length = 0;
    capture.picture.mockReset();
    localStorage.setItem(
      PROJECTS_KEY,
      JSON.stringify([
        { id: "p1", name: "官网", color: "#3b82f6", workspaceId: "w1", order: 0, collapsed: true, createdAt: 1 },
        { id: "p2", name: "其他", color: "#22c55e", workspaceId: "w2", order: 1, collapsed: false, createdAt: 2 },
      ]),
    );
    localStorage.setItem(
      TASKS_KEY,
      JSON.stringify([T("a", "2026-06-10", "2026-07-12"), T("b", "2026-06-03", "2026-06-20", "p2")]),
    );
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("captures exactly the task days, saves one page of strips and gives the view back as it was", async () => {
    let seen: { days: number; opacity: string; priority: string; zooms: string[]; args: unknown[] } | null = null;
    capture.picture.mockImplementation(async (card: HTMLElement, ...args: unknown[]) => {
      seen = {
        days: document.querySelectorAll(".gantt-day").length,
        opacity: card.style.getPropertyValue("opacity"),
        priority: card.style.getPropertyPriority("opacity"),
        zooms: [...document.querySelectorAll<HTMLElement>(".gantt-zoom")].map((z) => z.style.zoom),
        args,
      };
      return { image: {}, left: 0, top: 0, width: 1000, height: 400 };
    });
    render(<GanttView />);
    const before = screen.getByTestId("gantt-range").textContent;
    const days = document.querySelectorAll(".gantt-day").length;
    await userEvent.click(screen.getByRole("button", { name: "PDF" }));
    await vi.waitFor(() => expect(capture.saved).toEqual(["甘特图.pdf"]));
    expect(seen).toMatchObject({
      days: 40,
      opacity: "0",
      priority: "important",
      args: ["#0f172a", CHART_STYLE_PROPERTIES],
    });
    expect(seen!.zooms.every((z) => z === "1" || z === "")).toBe(true);
    // 3000 × 1200 pixels in strips of 699 rows, each placed where it belongs on the page.
    expect(capture.pdfs[0].options).toEqual({ orientation: "landscape", unit: "px", format: [3000, 1200] });
    expect(capture.pdfs[0].images.map((a) => a.slice(1))).toEqual([
      ["JPEG", 0, 0, 3000, 701, "gantt-0", "NONE"],
      ["JPEG", 0, 699, 3000, 501, "gantt-1", "NONE"],
    ]);
    // The strips are drawn from the picture once the view has the card back.
    expect(capture.strips.map((s) => [s.top, s.scale, s.background, s.cardOpacity])).toEqual([
      [0, 3, "#0f172a", "1"],
      [233, 3, "#0f172a", "1"],
    ]);
    expect(await screen.findByRole("status")).toHaveTextContent(
      "甘特图 PDF 已下载到本地：甘特图.pdf，位于 /home/u/下载",
    );
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "PDF" })).toBeEnabled());
    expect(screen.getByTestId("gantt-range").textContent).toBe(before);
    expect(document.querySelectorAll(".gantt-day")).toHaveLength(days);
    const card = screen.getByTestId("gantt-card");
    expect(card.style.opacity).toBe("1");
    expect(card.style.width).toBe("");
    expect(card.style.display).toBe("");
  });

  it("draws every row for the capture and only those in view again afterwards", async () => {
    localStorage.setItem(
      TASKS_KEY,
      JSON.stringify(Array.from({ length: 300 }, (_, i) => T(`t${i}`, "2026-07-20", "2026-08-05", "p2"))),
    );
    const rows = () => document.querySelectorAll('[data-testid="gantt-task-row"]').length;
    let captured = 0;
    capture.picture.mockImplementation(async () => {
      captured = rows();
      return { image: {}, left: 0, top: 0, width: 100, height: 100 };
    });
    render(<GanttView />);
    const inView = rows();
    expect(inView).toBeLessThan(300);
    await userEvent.click(screen.getByRole("button", { name: "PDF" }));
    await vi.waitFor(() => expect(capture.saved).toEqual(["甘特图.pdf"]));
    expect(captured).toBe(300);
    await vi.waitFor(() => expect(rows()).toBe(inView));
  });

  it("logs and shows a failed capture, saves nothing and restores the view", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    capture.picture.mockRejectedValue(new Error("tainted"));
    render(<GanttView />);
    const before = screen.getByTestId("gantt-range").textContent;
    await act(async () => {
      screen.getByRole("button", { name: "PDF" }).click();
    });
    await vi.waitFor(() => expect(logged).toHaveBeenCalledWith("Gantt PDF export failed:", expect.any(Error)));
    expect(capture.pdfs).toHaveLength(0);
    expect(capture.saved).toEqual([]);
    expect(await screen.findByRole("alert")).toHaveTextContent("甘特图 PDF 导出失败：tainted");
    await vi.waitFor(() => expect(screen.getByTestId("gantt-range").textContent).toBe(before));
    expect(screen.getByTestId("gantt-card").style.width).toBe("");
  });

  it("does nothing with projects but no tasks", async () => {
    localStorage.setItem(TASKS_KEY, "[]");
    render(<GanttView />);
    await userEvent.click(screen.getByRole("button", { name: "PDF" }));
    // The button reads "生成中…" from the click until the export is over.
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "PDF" })).toBeEnabled());
    expect(capture.picture).not.toHaveBeenCalled();
  });
});
