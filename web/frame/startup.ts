import { inDesktopShell } from "../store/bridge";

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
