// A small, fixed subset of Markdown for entry texts. The substitutions run in a
// fixed order on the whole text; the escaping comes first, so every "<" in the
// result belongs to a tag written here and the result can be set as inner HTML.

// "Start of a line" means the start of the text or right after a line feed.
const LINE_START = "(?<![^\\n])";

const STEPS: ReadonlyArray<readonly [RegExp, string]> = [
  [/&/g, "&amp;"],
  [/</g, "&lt;"],
  [/>/g, "&gt;"],
  [new RegExp(`${LINE_START}### (.+)`, "g"), "<h3>$1</h3>"],
  [new RegExp(`${LINE_START}## (.+)`, "g"), "<h2>$1</h2>"],
  [new RegExp(`${LINE_START}# (.+)`, "g"), "<h1>$1</h1>"],
  [/\*\*\*(.+?)\*\*\*/g, "<strong><em>$1</em></strong>"],
  [/\*\*(.+?)\*\*/g, "<strong>$1</strong>"],
  [/\*(.+?)\*/g, "<em>$1</em>"],
  [/`([^`]+)`/g, "<code>$1</code>"],
  [new RegExp(`${LINE_START}&gt; (.+)`, "g"), "<blockquote>$1</blockquote>"],
  [new RegExp(`${LINE_START}[*-] (.+)`, "g"), "<li>$1</li>"],
  [/(?:<li>.*<\/li>\n?)+/g, "<ul>$&</ul>"],
  // Numbered items come after the list wrapping on purpose: they stay bare items.
  [new RegExp(`${LINE_START}[0-9]+\\. (.+)`, "g"), "<li>$1</li>"],
  [/\n\n/g, "</p><p>"],
  [/\n/g, "<br>"],
];

export function renderMarkdown(text: string): string {
  let html = typeof text === "string" ? text : "";
  for (const [pattern, replacement] of STEPS) html = html.replace(pattern, replacement);
  return html.startsWith("<") ? html : `<p>${html}</p>`;
}
