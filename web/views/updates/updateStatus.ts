import { inDesktopShell } from "../../store/bridge";
import type { AppUpdate, DownloadEvent } from "../../store/bridge";
import { refusalOf } from "../../store/refusal";
import { cutText, VERSION_MAX } from "./textLimits";

// How far a download is: the bytes so far, of a total when the server said it.
export interface DownloadProgress {
  received: number;
  total: number | null;
}

export type UpdateStatus =
  | { state: "idle" }
  | { state: "checking" }
  | { state: "up-to-date" }
  | { state: "downloading"; progress?: DownloadProgress }
  | { state: "ready"; version: string; body: string }
  | { state: "error"; message: string };

type Listener = (status: UpdateStatus) => void;

// Why the update before this start did not take, as the shell told the page.
export function lastUpdateFailure(): string | null {
  const failure: unknown = window.__SW__?.updater?.lastUpdateFailure;
  return typeof failure === "string" && failure !== "" ? failure : null;
}

function startingStatus(): UpdateStatus {
  const failure = lastUpdateFailure();
  return failure === null ? { state: "idle" } : { state: "error", message: failure };
}

// One status per page: it outlives the settings view, so coming back shows the last one.
let current: UpdateStatus = startingStatus();
const listeners: Listener[] = [];

export function getUpdateStatus(): UpdateStatus {
  return current;
}

export function subscribeUpdateStatus(listener: Listener): () => void {
  const entry: Listener = (s) => listener(s);
  listeners.push(entry);
  return () => {
    const at = listeners.indexOf(entry);
    if (at >= 0) listeners.splice(at, 1);
  };
}

export function setUpdateStatus(status: UpdateStatus): void {
  current = status;
  for (const l of [...listeners]) l(status);
}

// The updater rejects with plain texts; anything else is read as well as it can be.
export function failureText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

// A refusal of either updater command: its code, and the text the user reads.
function updaterRefusal(message: string) {
  const checked = refusalOf("plugin:updater|check", message);
  return checked.code !== null ? checked : refusalOf("plugin:updater|download_and_install", message);
}

export function updateErrorText(message: string): string {
  const { code, text } = updaterRefusal(message);
  if (code === "no_release") return "更新服务暂未就绪，请稍后再试";
  if (code === "network") return "网络连接失败，请检查网络";
  // The shell's failures begin with their Chinese sentence; any other text gets one.
  if (/^\p{Script=Han}/u.test(text)) return text;
  return text === "" ? "更新失败" : `更新失败（${text}）`;
}

const MIB = 1024 * 1024;

// " 45%" of a known size, else the amount so far (" 3.4 MB"); nothing before the first byte of an unknown size.
export function progressText(progress: DownloadProgress | undefined): string {
  if (!progress) return "";
  const { received, total } = progress;
  if (total !== null && total > 0) return ` ${Math.min(100, Math.floor((received * 100) / total))}%`;
  if (received <= 0) return "";
  return received < MIB ? ` ${Math.max(1, Math.round(received / 1024))} KB` : ` ${(received / MIB).toFixed(1)} MB`;
}

// A handler for downloadAndInstall's events: it adds up the download and
// reports its progress whenever the shown text would change.
export function trackDownload(report: (progress: DownloadProgress) => void): (e: DownloadEvent) => void {
  let progress: DownloadProgress = { received: 0, total: null };
  let shown = "";
  return (e) => {
    if (e.event === "Started") {
      const length: unknown = e.data?.contentLength;
      progress = { received: 0, total: typeof length === "number" && length > 0 ? length : null };
    } else if (e.event === "Progress") {
      const chunk: unknown = e.data?.chunkLength;
      if (typeof chunk !== "number" || !(chunk > 0)) return;
      progress = { ...progress, received: progress.received + chunk };
    } else {
      return;
    }
    const text = progressText(progress);
    if (text === shown) return;
    shown = text;
    report(progress);
  };
}

export function statusLine(status: UpdateStatus): { text: string; color: string } {
  switch (status.state) {
    case "checking":
      return { text: "检查中...", color: "var(--accent)" };
    case "downloading":
      return { text: `下载中...${progressText(status.progress)}`, color: "var(--accent)" };
    case "ready":
      return { text: `新版本 ${cutText(status.version, VERSION_MAX)} 已就绪`, color: "var(--success)" };
    case "up-to-date":
      return { text: "已是最新版本", color: "var(--success)" };
    case "error":
      return { text: updateErrorText(status.message), color: "var(--danger)" };
    default:
      return { text: "未检查", color: "var(--text-muted)" };
  }
}

async function loadUpdater(): Promise<() => Promise<AppUpdate | null>> {
  return (await import("./updaterClient")).checkUpdate;
}

// Reports through the update status; never rejects.
export async function checkForUpdate(): Promise<void> {
  setUpdateStatus({ state: "checking" });
  try {
    const check = await loadUpdater();
    const update = await check();
    if (!update) {
      setUpdateStatus({ state: "up-to-date" });
      return;
    }
    setUpdateStatus({ state: "downloading" });
    await update.downloadAndInstall(trackDownload((progress) => setUpdateStatus({ state: "downloading", progress })));
    setUpdateStatus({ state: "ready", version: String(update.version), body: String(update.body ?? "") });
  } catch (e) {
    setUpdateStatus({ state: "error", message: failureText(e) });
  }
}

export type LineWriter = (text: string, color: string) => void;

export const INSTALL_COLORS = { working: "#1967d2", done: "#0d904f", failed: "#dc3545" } as const;

// The forced-update screen's installation; it reports into that screen's status line only.
export async function installUpdateNow(
  write: LineWriter,
  reload: () => void = () => window.location.reload(),
): Promise<void> {
  write("正在检查更新...", INSTALL_COLORS.working);
  try {
    const check = await loadUpdater();
    const update = await check();
    if (!update) {
      write("未找到更新包，请手动下载", INSTALL_COLORS.failed);
      return;
    }
    write("正在下载更新...", INSTALL_COLORS.working);
    await update.downloadAndInstall(
      trackDownload((progress) => write(`正在下载更新...${progressText(progress)}`, INSTALL_COLORS.working)),
    );
    write("更新完成，即将重启...", INSTALL_COLORS.done);
    if (inDesktopShell) setTimeout(reload, 1000);
  } catch (e) {
    write(`更新失败: ${updaterRefusal(failureText(e)).text}`, INSTALL_COLORS.failed);
  }
}
