// The page's policy is fixed when it loads: a sync server it does not admit must
// first be admitted by the shell, and only a page loaded afterwards may reach it.
// Across that one reload the address and the key travel in this window's
// session storage, which the webview keeps in memory only and which this page
// empties as soon as it has read it; the card then carries on with the login.
import { inDesktopShell, invoke } from "../../store/bridge";
import { refusalOf } from "../../store/refusal";
import { webAddress } from "../../shared/lib/webAddress";

const RESUME_KEY = "sw-sync-resume";

interface Resume {
  address: string;
  origin: string;
  key: string;
}

export interface Typed {
  address: string;
  key: string;
}

export const page = {
  reload: (): void => window.location.reload(),
};

function originOf(address: string): string | null {
  try {
    const url = new URL(address);
    return url.protocol === "http:" || url.protocol === "https:" ? url.origin : null;
  } catch {
    return null;
  }
}

function directive(policy: string, name: string): string[] | null {
  for (const part of policy.split(";")) {
    const words = part.trim().split(/\s+/);
    if (words[0]?.toLowerCase() === name) return words.slice(1);
  }
  return null;
}

// Whether this page's own policy lets it connect to the server of the address.
export function pageAdmits(address: string, doc: Document = document): boolean {
  const origin = originOf(address);
  if (origin === null) return false;
  const meta = doc.querySelector('meta[http-equiv="Content-Security-Policy" i]');
  if (!meta) return true;
  const policy = meta.getAttribute("content") ?? "";
  const sources = directive(policy, "connect-src") ?? directive(policy, "default-src");
  if (sources === null || sources.includes("*")) return true;
  if (sources.includes("'self'") && origin === doc.location?.origin) return true;
  return sources.some((s) => originOf(s) === origin);
}

export type Admission = { kind: "ready" } | { kind: "reloading" } | { kind: "error"; error: string };

// The page policy's source list matches no IPv6 literal, so such a server can never be reached.
export function isIpv6Address(address: string): boolean {
  return webAddress(address)?.ipv6 === true;
}

export const IPV6_REFUSED = "暂不支持 IPv6 地址，请改用 IPv4 地址或主机名";

// What the shell's refusal means to the user.
function refusalText(e: unknown): string {
  const { code, text } = refusalOf("set_sync_server", e);
  switch (code) {
    case "not_remembered":
      return "无法保存同步服务器设置（磁盘已满或设置文件夹无法写入），未连接";
    case "ipv6_address":
      return IPV6_REFUSED;
    case "not_web_address":
      return "服务器地址无效，请输入 http:// 或 https:// 开头的地址";
    case null:
      return text || "无法允许连接该服务器";
  }
}

export async function admitServer(typed: Typed, inShell: boolean = inDesktopShell): Promise<Admission> {
  const { address } = typed;
  if (isIpv6Address(address)) return { kind: "error", error: IPV6_REFUSED };
  // Outside the shell there is nobody to ask: the request itself tells.
  if (!inShell || pageAdmits(address)) return { kind: "ready" };
  const origin = originOf(address);
  if (resumed !== null && origin !== null && resumed.origin === origin) {
    return { kind: "error", error: "无法允许连接该服务器" };
  }
  try {
    await invoke("set_sync_server", { url: address });
  } catch (e) {
    return { kind: "error", error: refusalText(e) };
  }
  try {
    sessionStorage.setItem(RESUME_KEY, JSON.stringify({ address, origin: origin ?? "", key: typed.key }));
  } catch {
    // The fields are then typed again after the reload.
  }
  page.reload();
  return { kind: "reloading" };
}

function readResume(): Resume | null {
  try {
    const value: unknown = JSON.parse(sessionStorage.getItem(RESUME_KEY) ?? "null");
    if (typeof value === "object" && value !== null) {
      const r = value as Resume;
      if (typeof r.address === "string" && typeof r.origin === "string")
        return { address: r.address, origin: r.origin, key: typeof r.key === "string" ? r.key : "" };
    }
  } catch {
    // nothing to resume
  }
  return null;
}

// What the page was reloaded for, taken once at load so that a later reload does
// not resume again. The origin stays known for this page's life, so that a shell
// that failed to admit it is not asked in a loop.
let resumed: Resume | null = readResume();
if (resumed !== null) clearResume();
let resumeTyped: Typed | null = resumed && { address: resumed.address, key: resumed.key };

// What the user had typed before the reload; given once.
export function takeResumed(): Typed | null {
  const typed = resumeTyped;
  resumeTyped = null;
  return typed;
}

export function wasResumed(): boolean {
  return resumed !== null;
}

function clearResume(): void {
  try {
    sessionStorage.removeItem(RESUME_KEY);
  } catch {
    // ignored
  }
}

export function resetResumeForTests(): void {
  resumed = readResume();
  resumeTyped = resumed && { address: resumed.address, key: resumed.key };
}
