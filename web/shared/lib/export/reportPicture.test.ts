import { describe, expect, it } from "vitest";
import { pdfPageCount } from "./reportPicture";

describe("the PDF's page count", () => {
  const slice = 1123;
  it.each([
    // height, where the content ends, pages
    [900, 852, 1],
    [2808, 2700, 3],
    // A last slice holding only the body's bottom padding makes no page.
    [2300, 2200, 2],
    // Content a few pixels into the last slice keeps it.
    [2300, 2250, 3],
    // Less than a pixel over a page's end makes no page either.
    [1123.4, 1123.4, 1],
  ])("a picture %d tall whose content ends at %d has %d pages", (height, content, pages) => {
    expect(pdfPageCount(height, content, slice)).toBe(pages);
  });
});
