// Element content only: quotes pass unchanged, so never use this for attribute values.
export function escapeHtml(text: unknown): string {
  return (typeof text === "string" ? text : text == null ? "" : String(text))
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;");
}
