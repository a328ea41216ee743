import { inDesktopShell } from "../store/bridge";
import { readItem, writeItem } from "../store/storage";

// Computed once at load: the floating window loads the same page with ?mode=floating.
export const isFloatingMode: boolean = new URLSearchParams(window.location.search).get("mode") === "floating";

const DEV_HOSTS = ["localhost", "127.0.0.1"];

// A development server outside the shell goes straight to the main layout.
export const onDevHost: boolean = !inDesktopShell && DEV_HOSTS.includes(window.location.hostname);

export const CONSENT_KEY = "sw-privacy-consent";

export function consentStored(): boolean {
  return readItem(CONSENT_KEY) === "true";
}

// A refused write only means that the next start asks again.
export function storeConsent(): void {
  writeItem(CONSENT_KEY, "true");
}
