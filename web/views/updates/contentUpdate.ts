import { inDesktopShell, invoke } from "../../store/bridge";
import { readItem, removeItem, writeItem } from "../../store/storage";
import { refreshUsage } from "../../store/storageState";
import { STORAGE_QUOTA_BYTES, formatBytes, itemBytes, measureStorage } from "../../store/storageUsage";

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

// Templates, preset tag groups and a changelog are a few kilobytes each (the
// built-in templates cost 6.6 KB, the fifteen preset groups 10 KB, as WebKit
// counts); an update larger than this is not such content.
export const MAX_CONTENT_BYTES = 256 * 1024;
// The room an update must leave in local storage: about 750 typical entries.
export const RECORDS_MARGIN_BYTES = 1024 * 1024;

export const TOO_LARGE = `内容更新过大（超过 ${formatBytes(MAX_CONTENT_BYTES)}），没有保存`;
export const NO_ROOM = "本地存储空间不足，为给工作记录留出空间，内容更新没有保存";
export const NOT_STORED = "内容更新没有保存：无法写入本地存储";

type ContentKey = "sw-templates" | "sw-preset-tags" | "sw-changelog";

// The texts a payload stores, by key. A payload that is no JSON object, or a
// changelog that is no text, is a format fault.
function contentTexts(data: string): Map<ContentKey, string> {
  const payload: unknown = JSON.parse(data);
  if (payload === null || typeof payload !== "object" || Array.isArray(payload)) throw new FormatError();
  const p = payload as Record<string, unknown>;
  const texts = new Map<ContentKey, string>();
  if (p.templates) texts.set("sw-templates", JSON.stringify(p.templates));
  if (p.preset_tags) texts.set("sw-preset-tags", JSON.stringify(p.preset_tags));
  if (p.changelog) {
    if (typeof p.changelog !== "string") throw new FormatError();
    texts.set("sw-changelog", p.changelog);
  }
  return texts;
}

// Why the texts may not be stored, or null when they may.
function refusal(texts: ReadonlyMap<ContentKey, string>): string | null {
  let added = 0;
  let replaced = 0;
  for (const [key, text] of texts) {
    added += itemBytes(key, text);
    replaced += itemBytes(key, readItem(key));
  }
  if (added > MAX_CONTENT_BYTES) return TOO_LARGE;
  const after = measureStorage().used - replaced + added;
  if (after + RECORDS_MARGIN_BYTES > STORAGE_QUOTA_BYTES) return NO_ROOM;
  return null;
}

// All of an update or none: after a refused write the keys written before it
// get their old texts back.
function storeAll(texts: ReadonlyMap<ContentKey, string>): boolean {
  const before: [ContentKey, string | null][] = [];
  for (const [key, text] of texts) {
    before.push([key, readItem(key)]);
    if (writeItem(key, text)) continue;
    for (const [k, old] of before.slice(0, -1))
      if (old === null) removeItem(k);
      else writeItem(k, old);
    return false;
  }
  return true;
}

// Stores the usable parts of a reply and gives the status text.
export function storeContentUpdate(reply: unknown): string {
  const r = reply !== null && typeof reply === "object" ? (reply as Partial<ContentUpdateReply>) : {};
  if (r.ok === true && typeof r.data === "string" && r.data !== "") {
    let texts: Map<ContentKey, string>;
    try {
      texts = contentTexts(r.data);
    } catch {
      return BAD_FORMAT;
    }
    const refused = refusal(texts);
    if (refused) return refused;
    if (!storeAll(texts)) return NOT_STORED;
    refreshUsage();
    return UPDATED;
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
