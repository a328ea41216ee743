// The Word-readable export: an HTML document with Word's namespaces, and the
// file stem every download of a report is named by.
import type { ReportTemplate } from "../reportTemplates";
import { escapeHtml } from "../html";

export const DEFAULT_ACCENT = "#4C7CF3";

export function reportFileStem(rangeLabel: string): string {
  return `周报_${rangeLabel.replace(/\s*~\s*/g, "-")}`;
}

export function buildWordDocument(
  htmlContent: string,
  rangeLabel: string,
  generatedOn: string,
  template?: ReportTemplate,
): string {
  const p = template?.exportStyles.primaryColor ?? DEFAULT_ACCENT;
  const title = template?.name ?? "周报";
  return [
    "<!DOCTYPE html>",
    '<html xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:w="urn:schemas-microsoft-com:office:word" xmlns="http://www.w3.org/TR/REC-html40">',
    "<head>",
    '<meta charset="utf-8">',
    "<!--[if gte mso 9]><xml><w:WordDocument><w:View>Print</w:View></w:WordDocument></xml><![endif]-->",
    "<style>",
    "  @page { size: A4; margin: 2cm; }",
    "  body { font-family: 'Microsoft YaHei','PingFang SC',sans-serif; color: #1e293b; line-height: 1.8; font-size: 14px; }",
    `  h1 { color: ${p}; font-size: 22px; margin-bottom: 4px; }`,
    `  h3 { color: ${p}; font-size: 16px; margin: 20px 0 10px; border-left: 3px solid ${p}; padding-left: 10px; }`,
    "  table { width: 100%; border-collapse: collapse; margin-bottom: 20px; table-layout: fixed; }",
    "  th, td { padding: 8px 10px; border: 1px solid #d4d4d8; font-size: 13px; text-align: left; word-wrap: break-word; }",
    `  th { background: ${p}15; font-weight: 700; }`,
    "</style>",
    "</head>",
    "<body>",
    `<h1>${escapeHtml(title)}  ${escapeHtml(rangeLabel)}</h1>`,
    `<p style="color:#999;font-size:12px;margin-bottom:24px">${escapeHtml(generatedOn)} 生成</p>`,
    htmlContent,
    "</body>",
    "</html>",
  ].join("\n");
}

export function wordBlob(documentText: string): Blob {
  return new Blob(["\uFEFF", documentText], { type: "application/msword;charset=utf-8" });
}
