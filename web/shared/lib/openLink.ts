import { inDesktopShell, invoke } from "../../store/bridge";

// Inside the shell the system browser opens it (the shell never fails this toward
// the page); elsewhere, or when the call cannot be made, a new browser window.
export function openLink(url: string): void {
  if (inDesktopShell) {
    try {
      void invoke("open_url", { url }).catch(() => {});
      return;
    } catch {
      // falls through to a browser window
    }
  }
  window.open(url, "_blank", "noopener");
}
