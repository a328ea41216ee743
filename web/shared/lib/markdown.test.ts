import { describe, expect, it } from "vitest";
import { renderMarkdown } from "./markdown";

describe("renderMarkdown", () => {
  it.each([
    ["paragraphs", "a\n\nb", "<p>a</p><p>b</p>"],
    ["three line feeds", "a\n\n\nb", "<p>a</p><p><br>b</p>"],
    ["heading then blank line", "# T\n\nbody", "<h1>T</h1></p><p>body"],
    ["h2 and h3", "## two\n### three", "<h2>two</h2><br><h3>three</h3>"],
    ["list then text", "- a\n- b\n\nend", "<ul><li>a</li><br><li>b</li><br></ul><br>end"],
    ["two lists", "- a\n\n- b", "<ul><li>a</li><br></ul><br><ul><li>b</li></ul>"],
    ["star bullets", "* a\n* b", "<ul><li>a</li><br><li>b</li></ul>"],
    ["numbered lines are bare items", "1. a\n2. b", "<li>a</li><br><li>b</li>"],
    ["a year as a number", "2026. plan", "<li>plan</li>"],
    ["numbered line after a list", "- a\n1. b", "<ul><li>a</li><br></ul>1. b"],
    ["bullet lost to emphasis", "* a *b*", "<em> a </em>b*"],
    ["bold", "a **x** b", "<p>a <strong>x</strong> b</p>"],
    ["italic", "a *x* b", "<p>a <em>x</em> b</p>"],
    ["bold italic", "a ***x*** b", "<p>a <strong><em>x</em></strong> b</p>"],
    ["a text that begins with emphasis is not enclosed", "**x**", "<strong>x</strong>"],
    ["emphasis inside a heading", "# a **b**", "<h1>a <strong>b</strong></h1>"],
    ["emphasis does not cross a line", "*a\nb*", "<p>*a<br>b*</p>"],
    ["four number signs", "#### x", "<p>#### x</p>"],
    ["no space after the signs", "##x", "<p>##x</p>"],
    ["inline code over a line break", "`a\nb`", "<code>a<br>b</code>"],
    ["code inside a paragraph", "run `npm ci` now", "<p>run <code>npm ci</code> now</p>"],
    ["quote then plain line", "> q\nplain", "<blockquote>q</blockquote><br>plain"],
    ["empty text", "", "<p></p>"],
    ["signs typed by the user", "a < b > c & d", "<p>a &lt; b &gt; c &amp; d</p>"],
    ["html typed by the user", '<img src=x onerror="alert(1)">', '<p>&lt;img src=x onerror="alert(1)"&gt;</p>'],
    ["an escaped entity stays visible", "&lt;", "<p>&amp;lt;</p>"],
    ["script in a heading", "# <script>x</script>", "<h1>&lt;script&gt;x&lt;/script&gt;</h1>"],
  ])("%s", (_name, text, html) => {
    expect(renderMarkdown(text)).toBe(html);
  });

  it("never lets a typed tag reach the DOM", () => {
    const box = document.createElement("div");
    box.innerHTML = renderMarkdown("<b onclick='x()'>hi</b>\n\n- <i>a</i>\n> <a href='javascript:x'>l</a>");
    const tags = [...box.querySelectorAll("*")].map((e) => e.tagName.toLowerCase());
    expect(tags.every((t) => ["p", "ul", "li", "br", "blockquote"].includes(t))).toBe(true);
    expect(box.textContent).toContain("<b onclick='x()'>hi</b>");
  });
});
