import { describe, expect, it } from "vitest";
import { over, parseColor, type Rgba } from "./opaqueBorders";

describe("the opaque colour a translucent border shows", () => {
  it.each([
    ["rgba(180, 83, 9, 0.14)", [180, 83, 9, 0.14]],
    ["rgb(180 83 9 / 14%)", [180, 83, 9, 0.14]],
    ["rgb(255, 255, 255)", [255, 255, 255, 1]],
    ["rgba(0, 0, 0, 0)", [0, 0, 0, 0]],
    ["color(srgb 1 0 0)", null],
  ])("reads %s", (text, rgba) => {
    expect(parseColor(text)).toEqual(rgba);
  });

  it("blends a border over its background as the webview paints it", () => {
    const under: Rgba = [200, 100, 40, 1];
    expect(over([100, 40, 0, 0.25], under).map(Math.round)).toEqual([175, 85, 30, 1]);
    // A translucent background over an opaque one, then a border over both.
    const panel = over([255, 255, 255, 0.2], [0, 50, 100, 1]);
    expect(panel.map(Math.round)).toEqual([51, 91, 131, 1]);
    expect(over([0, 0, 0, 0.5], panel).map(Math.round)).toEqual([26, 46, 66, 1]);
    expect(over([255, 255, 255, 0], under)).toEqual(under);
  });
});
