import { describe, expect, it } from "vitest";
import { buildWordDocument, reportFileStem, wordBlob } from "./wordDocument";
import { DEFAULT_TEMPLATES } from "../reportTemplates";

describe("reportFileStem", () => {
  it.each([
    ["2026-07-20 ~ 2026-07-26", "周报_2026-07-20-2026-07-26"],
    ["2026-07-20~2026-07-26", "周报_2026-07-20-2026-07-26"],
    ["2026-07-20  ~\t2026-07-26", "周报_2026-07-20-2026-07-26"],
    [" ~ ", "周报_-"],
    ["2026-07-20", "周报_2026-07-20"],
  ])("%j gives %s", (label, stem) => {
    expect(reportFileStem(label)).toBe(stem);
  });
});

describe("buildWordDocument", () => {
  const body = '<div class="page">报告 <b>正文</b></div>';

  it.each([
    ["the rule-based report", undefined, "周报", "#4C7CF3"],
    ["an executive AI report", DEFAULT_TEMPLATES[3], "管理层摘要", "#8B5CF6"],
  ])("for %s uses its title and accent", (_n, template, title, accent) => {
    const text = buildWordDocument(body, "2026-07-20 ~ 2026-07-26", "2026/7/27", template);
    const doc = new DOMParser().parseFromString(text, "text/html");
    expect(doc.querySelector("h1")?.textContent).toBe(`${title}  2026-07-20 ~ 2026-07-26`);
    expect(doc.querySelector("p")?.textContent).toBe("2026/7/27 生成");
    expect(text).toContain(`  th { background: ${accent}15; font-weight: 700; }`);
    expect(text).toContain(
      `  h3 { color: ${accent}; font-size: 16px; margin: 20px 0 10px; border-left: 3px solid ${accent}; padding-left: 10px; }`,
    );
    expect(text).toContain(`\n${body}\n</body>`);
  });

  it("starts the file with a UTF-8 byte-order mark", async () => {
    const blob = wordBlob("<p>中</p>");
    expect(blob.type).toBe("application/msword;charset=utf-8");
    const bytes = new Uint8Array(await blob.arrayBuffer());
    expect([...bytes.slice(0, 6)]).toEqual([0xef, 0xbb, 0xbf, 0x3c, 0x70, 0x3e]);
  });
});
