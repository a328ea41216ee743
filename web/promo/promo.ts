// The promotional image page: each preview saves as a 1080x1440 PNG. html2canvas
// is the build the report export bundles, so the page loads nothing from the
// network; it is read from the window at each export, where a test may stand in for it.
import html2canvas from "html2canvas";
import "./promo.css";

declare global {
  interface Window {
    html2canvas: typeof html2canvas;
    exportPage: (n: number) => Promise<void>;
    exportAll: () => Promise<void>;
    toast: (message: string) => void;
  }
}

const NAMES = ["封面", "痛点共鸣", "功能介绍", "用户证言", "快速上手"];
let toastTimer: ReturnType<typeof setTimeout> | undefined;

function toast(message: string): void {
  const el = document.getElementById("toast");
  if (!el) return;
  el.textContent = message;
  el.classList.add("show");
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove("show"), 2000);
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

const toPng = (canvas: HTMLCanvasElement) => new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));

function save(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  // Released a moment later: some engines read the address after click() returns.
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

async function exportPage(n: number): Promise<void> {
  const page = document.getElementById("page-" + n);
  if (!page) {
    toast("找不到页面 " + n);
    return;
  }
  toast("正在生成图" + n + "…");
  let copy: HTMLElement | null = null;
  let canvas: HTMLCanvasElement;
  try {
    copy = page.cloneNode(true) as HTMLElement;
    Object.assign(copy.style, {
      width: "540px",
      height: "720px",
      transform: "none",
      position: "fixed",
      left: "-9999px",
      top: "0",
      zIndex: "-1",
    });
    document.body.appendChild(copy);
    await sleep(300);
    canvas = await window.html2canvas(copy, {
      width: 540,
      height: 720,
      scale: 2,
      useCORS: true,
      backgroundColor: null,
      logging: false,
    });
  } catch (e) {
    console.error(e);
    toast("❌ 导出失败: " + (e instanceof Error && e.message ? e.message : String(e)));
    return;
  } finally {
    copy?.remove();
  }
  const blob = await toPng(canvas);
  if (!blob) {
    toast("生成失败");
    return;
  }
  save(blob, "Scribwell_" + NAMES[n - 1] + "_1080x1440.png");
  toast("✅ 图" + n + " 已下载！");
}

async function exportAll(): Promise<void> {
  for (let n = 1; n <= 5; n++) {
    toast("正在导出第 " + n + "/5 张…");
    await exportPage(n);
    await sleep(600);
  }
  toast("🎉 全部 5 张图片已导出！");
}

Object.assign(window, { html2canvas, exportPage, exportAll, toast });

document.getElementById("export-all")?.addEventListener("click", () => void exportAll());
for (const target of document.querySelectorAll<HTMLElement>("[data-page]")) {
  target.addEventListener("click", () => void exportPage(Number(target.getAttribute("data-page"))));
}
