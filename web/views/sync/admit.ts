// The page's policy is fixed when it loads: a sync server it does not admit must
// first be admitted by the shell, and only a page loaded afterwards may reach it.
// Across that one reload only the address travels (in this window's session
// storage); the sync key is asked for again.
import { inDesktopShell, invoke } from "../../store/bridge";

const RESUME_KEY = "sw-sync-resume";

interface Resume {
  address: string;
  origin: string;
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

export async function admitServer(address: string, inShell: boolean = inDesktopShell): Promise<Admission> {
  // Outside the shell there is nobody to ask: the request itself tells.
  if (!inShell || pageAdmits(address)) return { kind: "ready" };
  const origin = originOf(address);
  if (resumed !== null && origin !== null && resumed.origin === origin) {
    return { kind: "error", error: "无法允许连接该服务器" };
  }
  try {
    await invoke("set_sync_server", { url: address });
  } catch (e) {
    return {
      kind: "error",
      error: typeof e === "string" ? e : e instanceof Error ? e.message : "无法允许连接该服务器",
    };
  }
  try {
    sessionStorage.setItem(RESUME_KEY, JSON.stringify({ address, origin: origin ?? "" }));
  } catch {
    // The address is then typed again after the reload.
  }
  page.reload();
  return { kind: "reloading" };
}

function readResume(): Resume | null {
  try {
    const value: unknown = JSON.parse(sessionStorage.getItem(RESUME_KEY) ?? "null");
    if (typeof value === "object" && value !== null) {
      const r = value as Resume;
      if (typeof r.address === "string" && typeof r.origin === "string") return r;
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
let resumeAddress: string | null = resumed?.address ?? null;

export function takeResumeAddress(): string | null {
  const address = resumeAddress;
  resumeAddress = null;
  return address;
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
  resumeAddress = resumed?.address ?? null;
}
