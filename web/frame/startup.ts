import { inDesktopShell } from "../store/bridge";
import { repairEntry } from "../store/persistence";
import type { Entry } from "../store/types";

// Computed once at load: the floating window loads the same page with ?mode=floating.
export const isFloatingMode: boolean = new URLSearchParams(window.location.search).get("mode") === "floating";

const DEV_HOSTS = ["localhost", "127.0.0.1"];

// A development server outside the shell goes straight to the main layout.
export const onDevHost: boolean = !inDesktopShell && DEV_HOSTS.includes(window.location.hostname);

export const CONSENT_KEY = "sw-privacy-consent";

export function consentStored(): boolean {
  try {
    return localStorage.getItem(CONSENT_KEY) === "true";
  } catch {
    return false;
  }
}

export function storeConsent(): void {
  try {
    localStorage.setItem(CONSENT_KEY, "true");
  } catch {
    // The run goes on regardless; the next start simply asks again.
  }
}

// The list the floating window wrote, or null when it is absent, empty or not a list.
// Sound records pass as they are; broken ones get the same repair as at load, so
// that one bad item cannot bring the views down.
export function readStoredEntries(): Entry[] | null {
  let value: unknown;
  try {
    const text = localStorage.getItem("sw-entries");
    if (!text) return null;
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(value)) return null;
  const list = value.map(repairEntry).filter((e): e is Entry => e !== null);
  return list.length > 0 ? list : null;
}
