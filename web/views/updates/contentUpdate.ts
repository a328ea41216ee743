import { inDesktopShell, invoke } from "../../store/bridge";
import { writeItem } from "../../store/storage";

export interface ContentUpdateReply {
  ok: boolean;
  data?: string;
  message?: string;
}

export const NETWORK_FAILED = "网络异常，无法检查内容更新";
export const NOTHING_NEW = "暂无新内容";
export const UPDATED = "内容已更新";
export const BAD_FORMAT = "内容解析失败，服务器返回格式有误";

// Set by the front-end build: http://127.0.0.1:3000 unless the development server was told another port.
declare const __SW_DEV_CONTENT_ORIGIN__: string;

// A development copy of the content service, asked only outside the desktop shell.
export const DEV_CONTENT_URL = `${__SW_DEV_CONTENT_ORIGIN__}/api/content.php`;

class FormatError extends Error {}

// A refused write ends the update like a fault of the reply.
function put(key: string, text: string): void {
  if (!writeItem(key, text)) throw new Error(`${key} was not stored`);
}

// Writes the usable parts of a reply and gives the status text. A payload that is
// no JSON object, or a changelog that is no text, is a format fault, like text
// that does not parse; keys written before the fault stay written.
export function storeContentUpdate(reply: unknown): string {
  const r = reply !== null && typeof reply === "object" ? (reply as Partial<ContentUpdateReply>) : {};
  if (r.ok === true && typeof r.data === "string" && r.data !== "") {
    try {
      const payload: unknown = JSON.parse(r.data);
      if (payload === null || typeof payload !== "object" || Array.isArray(payload)) throw new FormatError();
      const p = payload as Record<string, unknown>;
      if (p.templates) put("sw-templates", JSON.stringify(p.templates));
      if (p.preset_tags) put("sw-preset-tags", JSON.stringify(p.preset_tags));
      if (p.changelog) {
        if (typeof p.changelog !== "string") throw new FormatError();
        put("sw-changelog", p.changelog);
      }
      return UPDATED;
    } catch {
      return BAD_FORMAT;
    }
  }
  return typeof r.message === "string" && r.message !== "" ? r.message : NOTHING_NEW;
}

async function askDevService(): Promise<ContentUpdateReply> {
  let res: Response;
  try {
    res = await fetch(`${DEV_CONTENT_URL}?act=get_content&app=a&t=${Date.now()}`, { cache: "no-store" });
  } catch {
    return { ok: false, message: NETWORK_FAILED };
  }
  if (!res.ok) return { ok: false, message: "内容服务器暂不可用" };
  let text: string;
  try {
    text = (await res.text()).trim();
  } catch {
    return { ok: false, message: NETWORK_FAILED };
  }
  if (text === "" || text === "null" || text.startsWith("error")) return { ok: false, message: NOTHING_NEW };
  return { ok: true, data: text };
}

export async function checkContentUpdate(setText: (text: string) => void): Promise<void> {
  setText("正在检查内容更新...");
  let reply: unknown;
  try {
    reply = inDesktopShell ? await invoke("check_content_update") : await askDevService();
  } catch {
    setText(NETWORK_FAILED);
    return;
  }
  setText(storeContentUpdate(reply));
}
