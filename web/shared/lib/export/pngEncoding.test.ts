import { inflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { crc32, PngWriter } from "./pngEncoding";

// Chunks of a PNG file: type and data, each checked against its checksum.
function chunks(file: Uint8Array): { type: string; data: Uint8Array }[] {
  const view = new DataView(file.buffer, file.byteOffset);
  const out: { type: string; data: Uint8Array }[] = [];
  for (let o = 8; o < file.length;) {
    const length = view.getUint32(o);
    const name = file.subarray(o + 4, o + 8);
    const data = file.subarray(o + 8, o + 8 + length);
    expect(view.getUint32(o + 8 + length)).toBe(crc32([name, data]));
    out.push({ type: new TextDecoder().decode(name), data });
    o += 12 + length;
  }
  return out;
}

describe("a PNG written a strip at a time", () => {
  it("holds every strip's rows in order, RGB with filter type 0, alpha dropped", async () => {
    const writer = new PngWriter(2, 3);
    await writer.write(new Uint8ClampedArray([1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9, 10, 11, 12, 9]), 2);
    await writer.write(new Uint8ClampedArray([13, 14, 15, 0, 16, 17, 18, 0]), 1);
    const file = new Uint8Array(await (await writer.finish()).arrayBuffer());
    expect([...file.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const parts = chunks(file);
    expect(parts[0].type).toBe("IHDR");
    expect([...parts[0].data]).toEqual([0, 0, 0, 2, 0, 0, 0, 3, 8, 2, 0, 0, 0]);
    expect(parts.at(-1)).toMatchObject({ type: "IEND" });
    const idat = parts.filter((p) => p.type === "IDAT").map((p) => p.data);
    expect([...inflateSync(Buffer.concat(idat))]).toEqual([
      0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12, 0, 13, 14, 15, 16, 17, 18,
    ]);
  });
});
