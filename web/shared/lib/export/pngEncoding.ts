// The parts of a PNG written a strip of rows at a time: rows from a canvas's
// pixels, checksummed chunks, and the file around them. Pure, so that the page
// and the export worker write the same bytes.

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(parts: readonly Uint8Array[]): number {
  let c = 0xffffffff;
  for (const bytes of parts) for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

export function pngChunk(type: string, data: Uint8Array): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  const name = new TextEncoder().encode(type);
  view.setUint32(0, data.length);
  out.set(name, 4);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32([name, data]));
  return out;
}

// RGBA pixels as PNG rows: filter type 0, then each pixel's RGB bytes.
export function pngRows(rgba: Uint8ClampedArray, width: number, rows: number): Uint8Array<ArrayBuffer> {
  const raw = new Uint8Array(rows * (1 + width * 3));
  let o = 0;
  for (let y = 0; y < rows; y++) {
    raw[o++] = 0;
    let p = y * width * 4;
    for (let x = 0; x < width; x++, p += 4) {
      raw[o++] = rgba[p];
      raw[o++] = rgba[p + 1];
      raw[o++] = rgba[p + 2];
    }
  }
  return raw;
}

// Writes a `width` × `height` RGB PNG from rows handed in order, compressed as
// they come (zlib through CompressionStream), each piece of the stream an IDAT
// chunk of its own, so that no single pass runs over the whole image.
export class PngWriter {
  private readonly idat: Uint8Array<ArrayBuffer>[] = [];
  private readonly writer: WritableStreamDefaultWriter<Uint8Array<ArrayBuffer>>;
  private readonly reading: Promise<void>;

  constructor(
    private readonly width: number,
    private readonly height: number,
  ) {
    const zlib = new CompressionStream("deflate");
    const reader = zlib.readable.getReader();
    this.reading = (async () => {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        this.idat.push(pngChunk("IDAT", value));
      }
    })();
    this.writer = zlib.writable.getWriter();
  }

  // The next `rows` rows, from a canvas's RGBA pixels.
  write(rgba: Uint8ClampedArray, rows: number): Promise<void> {
    return this.writer.write(pngRows(rgba, this.width, rows));
  }

  async finish(): Promise<Blob> {
    await this.writer.close();
    await this.reading;
    const header = new Uint8Array(13);
    const hv = new DataView(header.buffer);
    hv.setUint32(0, this.width);
    hv.setUint32(4, this.height);
    header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB, deflate, adaptive filters, not interlaced
    const signature = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    return new Blob([signature, pngChunk("IHDR", header), ...this.idat, pngChunk("IEND", new Uint8Array(0))], {
      type: "image/png",
    });
  }
}
