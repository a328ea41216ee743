import { expect, it } from "vitest";
import { escapeHtml } from "./html";

it.each([
  ["a & b", "a &amp; b"],
  ["<i>x</i>", "&lt;i&gt;x&lt;/i&gt;"],
  ["&lt;", "&amp;lt;"],
  [`"it's"`, `"it's"`],
])("escapeHtml(%j)", (input, out) => {
  expect(escapeHtml(input)).toBe(out);
});
