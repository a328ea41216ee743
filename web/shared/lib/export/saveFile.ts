// Saving an export: a download of the page, and where the shell says it landed.
import { inDesktopShell, listen } from "../../../store/bridge";

// The object URL is released a while after the click: a webview may start
// reading a blob download only after the click has returned.
export function downloadBlob(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = fileName;
  a.style.display = "none";
  document.body.appendChild(a);
  try {
    a.click();
  } finally {
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  }
}

// Where a saved file went. Inside the shell it says so when the file has
// landed in the download folder: its name there (a taken name gets a number)
// and the folder; elsewhere only the name is known.
export interface SavedFile {
  name: string;
  folder: string | null;
}

// The shell's event for each download of the pages, when it has landed or failed.
export const DOWNLOAD_EVENT = "download-finished";
export interface DownloadLanded {
  suggested: string;
  name: string;
  folder: string;
  error?: string;
}
export const LANDING_WAIT_MS = 15_000;

export async function saveFile(blob: Blob, fileName: string): Promise<SavedFile> {
  if (!inDesktopShell) {
    downloadBlob(blob, fileName);
    return { name: fileName, folder: null };
  }
  let land: (f: SavedFile) => void = () => {};
  let fail: (e: Error) => void = () => {};
  const landed = new Promise<SavedFile>((ok, no) => {
    land = ok;
    fail = no;
  });
  // The click does not wait for the subscription, and the answer never waits
  // longer than the landing time: a shell that is slow to subscribe or says
  // nothing still has the file saved, in its download folder.
  const subscribed = listen<DownloadLanded>(DOWNLOAD_EVENT, (e) => {
    const p = e.payload;
    if (!p || p.suggested !== fileName) return;
    if (p.error) fail(new Error(`保存失败：${p.error}`));
    else land({ name: p.name || fileName, folder: p.folder || null });
  });
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    downloadBlob(blob, fileName);
    const quiet = new Promise<SavedFile>((ok) => {
      timer = setTimeout(() => ok({ name: fileName, folder: null }), LANDING_WAIT_MS);
    });
    return await Promise.race([landed, quiet]);
  } finally {
    clearTimeout(timer);
    void subscribed.then((stop) => stop());
  }
}

// The confirmation of a saved export: what, under which name, in which folder.
export function savedText(what: string, file: SavedFile): string {
  return file.folder ? `${what} 已下载到本地：${file.name}，位于 ${file.folder}` : `${what} 已下载到本地：${file.name}`;
}
