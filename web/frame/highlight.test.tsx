import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { highlight } from "./highlight";

const marks = (content: string, query: string) => {
  const { container } = render(<p>{highlight(content, query)}</p>);
  return { text: container.textContent, marks: [...container.querySelectorAll("mark")].map((m) => m.textContent) };
};

describe("highlight", () => {
  it.each<[string, string, string[]]>([
    ["周报 Review and review", "review", ["Review", "review"]],
    ["call (a) or (b)", "(", ["(", "("]],
    ["cost 3.5*2 [x]", "3.5*", ["3.5*"]],
    ["a[b]c", "[b]", ["[b]"]],
    ["path\\to", "\\", ["\\"]],
    ["abc", "ac", []],
    ["a b  a", "a ", ["a "]],
    ["plain", "   ", []],
  ])("%s / %s", (content, query, want) => {
    const r = marks(content, query);
    expect(r.marks).toEqual(want);
    expect(r.text).toBe(content);
  });

  it("renders markup in the content as text", () => {
    const { container } = render(<p>{highlight("<img src=x onerror=alert(1)> img", "img")}</p>);
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelectorAll("mark")).toHaveLength(2);
  });
});
