import { inDesktopShell, invoke } from "../../store/bridge";

export interface Announcement {
  text: string;
  url: string | null;
}

// The announcement text, or null when there is none or it cannot be had.
export async function getPushMessage(): Promise<string | null> {
  if (!inDesktopShell) return null;
  try {
    const reply: unknown = await invoke("get_push_message");
    if (reply === null || typeof reply !== "object") return null;
    const { found, message } = reply as { found?: unknown; message?: unknown };
    return found === true && typeof message === "string" ? message : null;
  } catch {
    return null;
  }
}

function isWebAddress(text: string): boolean {
  try {
    const { protocol } = new URL(text);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

// "text|https://…" carries a link. Only an address that opens as http or https
// counts, so the banner never offers a link that cannot be followed.
export function parseAnnouncement(message: string): Announcement {
  const at = message.lastIndexOf("|");
  if (at > 0) {
    const url = message.slice(at + 1);
    if (url.startsWith("http") && isWebAddress(url)) return { text: message.slice(0, at), url };
  }
  return { text: message, url: null };
}

// Fetched once per page start by the root view; null means no banner.
export async function loadAnnouncement(): Promise<Announcement | null> {
  const message = await getPushMessage();
  return message ? parseAnnouncement(message) : null;
}
