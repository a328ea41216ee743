import { describe, expect, it } from "vitest";
import { withScreenLook } from "./shellExport";

describe("the document the shell prints", () => {
  const report =
    "<!DOCTYPE html><html><head><style>body{padding:48px}@media print{body{padding:0}}</style></head>" +
    "<body><p>讨论 @media print{body{padding:0}} 的写法</p></body></html>";

  it("leaves out the print rules of its styles only, never a record's text", () => {
    const printed = withScreenLook(report);
    expect(printed).toContain("<style>body{padding:48px}@media not print{body{padding:0}}</style>");
    expect(printed).toContain("<p>讨论 @media print{body{padding:0}} 的写法</p>");
  });

  it.each([
    ["an A4 report", report, true, /^<!DOCTYPE html><html><head><style>.*<\/style><style>html\{zoom:0.9375\}body,/],
    ["a page of its own size", report, false, /^<!DOCTYPE html><html><head><style>.*<\/style><style>body,/],
    ["a fragment", "<h3>本周</h3>", true, /^<style>html\{zoom:0.9375\}body,.*<\/style><h3>本周<\/h3>$/],
  ])("ends %s's head with the pages' own rules", (_name, html, a4, shape) => {
    expect(withScreenLook(html, a4)).toMatch(shape);
  });
});
