import { safeText } from "./safeValues";

// Element content only: quotes pass unchanged, so never use this for attribute values.
export function escapeHtml(text: unknown): string {
  return safeText(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}
