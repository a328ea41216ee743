import { expect, it } from "vitest";
import { escapeHtml } from "./html";

it.each([
  ["a & b", "a &amp; b"],
  ["<i>x</i>", "&lt;i&gt;x&lt;/i&gt;"],
  ["&lt;", "&amp;lt;"],
  [`"it's"`, `"it's"`],
  ["<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"],
  ['<img src=x onerror="alert(1)">', '&lt;img src=x onerror="alert(1)"&gt;'],
  ["</style><style>*{display:none}", "&lt;/style&gt;&lt;style&gt;*{display:none}"],
  ["<!-- -->", "&lt;!-- --&gt;"],
  ["<<>>&&", "&lt;&lt;&gt;&gt;&amp;&amp;"],
  ["周报 <b>", "周报 &lt;b&gt;"],
  ["", ""],
])("escapeHtml(%j)", (input, out) => {
  expect(escapeHtml(input)).toBe(out);
});

// Synced records can put anything where a text belongs.
it.each([
  [null, ""],
  [undefined, ""],
  [42, "42"],
  [{ toString: () => "<b>" }, "&lt;b&gt;"],
  [["<a>", "b"], "&lt;a&gt;,b"],
])("escapeHtml of the non-text %j", (input, out) => {
  expect(escapeHtml(input)).toBe(out);
});
