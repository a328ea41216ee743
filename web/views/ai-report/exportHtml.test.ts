import { describe, expect, it } from "vitest";
import { findTemplate, type ReportTemplate } from "../../shared/lib/reportTemplates";
import { buildAiReportHtml } from "./exportHtml";
import type { AiEdits } from "./editContext";
import type { AiReport } from "./modules";
import { FULL, HOSTILE, reportData, tagMap } from "./testFixtures";

const RANGE = { start: "2026-07-20", end: "2026-07-26" };
const tpl = (id: string): ReportTemplate => findTemplate(id) ?? (findTemplate("standard") as ReportTemplate);
const build = (report: AiReport | null, id: string, edits: AiEdits = {}, data = reportData()) =>
  buildAiReportHtml(report, tpl(id), id, RANGE, edits, data, tagMap);
const doc = (html: string) => new DOMParser().parseFromString(html, "text/html");
const sectionBody = (html: string, title: string) =>
  [...doc(html).querySelectorAll("h3")].find((h) => h.textContent === title)?.nextElementSibling?.textContent;

describe("buildAiReportHtml", () => {
  it("is empty without a report", () => {
    expect(build(null, "standard")).toBe("");
  });

  it("writes the document frame, the heading and the range line", () => {
    const html = build(FULL.standard, "standard");
    expect(
      html.startsWith(
        '<!DOCTYPE html><html><head><meta charset="utf-8"><title>周报</title>\n<style>body{font-family:"Microsoft YaHei",sans-serif;max-width:800px;margin:0 auto;padding:40px 60px}</style></head>\n<body>',
      ),
    ).toBe(true);
    expect(html).toContain(
      '<h1 style="color:#4C7CF3;font-size:22px;margin:0 0 6px;font-weight:400">标准周报</h1>\n<p style="color:#999;font-size:12px;margin:0 0 30px">2026-07-20 ~ 2026-07-26</p>\n',
    );
    expect(html.endsWith("</body></html>")).toBe(true);
    expect(html).toContain(
      '\n      <div style="margin-bottom:24px">\n        <h3 style="color:#4C7CF3;font-size:16px;margin:0 0 10px;border-left:3px solid #4C7CF3;padding-left:10px">本周概览</h3>\n        <div style="font-size:14px;line-height:1.8;color:#333;white-space:pre-wrap">本周整体推进顺利</div>\n      </div>',
    );
  });

  it.each([
    ["standard", ["本周概览", "本周进展 (2项)", "风险问题 (1项)", "下周计划 (2项)", "数据统计"]],
    ["brief", ["本周核心", "⚠️ 关注"]],
    ["project", ["项目总览", "项目看板", "风险与阻塞", "下周里程碑"]],
    ["executive", ["关键成果", "重大风险", "下周重点"]],
  ])("%s writes its blocks in order", (id, titles) => {
    expect([...doc(build(FULL[id], id)).querySelectorAll("h3")].map((h) => h.textContent)).toEqual(titles);
  });

  it("uses the export default texts and the user's edits", () => {
    const html = build(FULL.standard, "standard", { risks: "改过的风险" });
    expect(sectionBody(html, "本周进展 (2项)")).toBe("完成三项\n\n⭐ 首页上线\n⭐ 支付联调");
    expect(sectionBody(html, "下周计划 (2项)")).toBe("下周上线\n\n• 灰度\n• 复盘");
    expect(sectionBody(html, "风险问题 (1项)")).toBe("改过的风险");
    expect(html).not.toContain("总条目");
  });

  it("writes the brief tiles and alerts", () => {
    const html = build(FULL.brief, "brief");
    expect(html).toContain(
      '<table style="width:100%;table-layout:fixed;border-collapse:separate;border-spacing:8px;margin-bottom:16px"><tr>\n        <td style="width:33.33%;text-align:center;padding:20px 12px;background:#10b9810d;border:1px solid #10b98133;border-radius:12px"><div style="font-size:32px;font-weight:800;color:#10b981">64%</div><div style="font-size:11px;color:#999;margin-top:4px">完成率</div></td>',
    );
    expect(html).toContain("#6366f10d");
    expect(html).toContain("\n      </tr>\n      </table>");
    expect(sectionBody(html, "⚠️ 关注")).toBe("• 接口延期\n• 人手不足");
  });

  it("writes the executive boxes, one paragraph per decisions line, and its tiles", () => {
    const html = build(FULL.executive, "executive", { decisions: "• 第一\n\n• 第三" });
    expect(html).toContain(
      '<div style="background:#8B5CF60d;border:1px solid #8B5CF633;border-radius:12px;padding:20px;margin-bottom:24px"><div style="font-size:18px;font-weight:700;color:#8B5CF6;margin:0 0 4px">💬 核心结论</div>',
    );
    const box = [...doc(html).querySelectorAll("div")].find(
      (d) => d.firstElementChild?.textContent === "⚠️ 需要决策/协调",
    );
    expect([...(box?.querySelectorAll("p") ?? [])].map((p) => p.textContent)).toEqual(["• 第一", "", "• 第三"]);
    expect(sectionBody(html, "重大风险")).toBe("供应商延期");
    expect(html).toContain("margin-bottom:20px");
    expect(html).toContain('color:#8b5cf6">2</div>');
  });

  it("puts the project overview before the boards and computes boards for an empty list", () => {
    const html = build(FULL.project, "project");
    expect(html.indexOf("项目总览")).toBeLessThan(html.indexOf("项目看板"));
    expect(html).toContain(
      '<tr><td style="padding:6px 8px;border:1px solid #ddd;overflow-wrap:anywhere"><span style="background:#10B98118;color:#10B981;padding:2px 8px;border-radius:10px;font-weight:600">官网</span></td><td style="padding:6px 8px;border:1px solid #ddd;overflow-wrap:anywhere">页面完成</td><td style="padding:6px 8px;border:1px solid #ddd;color:#22c55e;white-space:nowrap">85%</td>',
    );
    const computed = build({ template: "project", modules: { projectBoards: [] } }, "project");
    expect(computed).toContain(">官网改版</span>");
    expect(computed).toContain("2条记录，平均进度53%");
  });

  it("escapes every text from the answer, the edits and the records", () => {
    for (const id of ["standard", "brief", "project", "executive"]) {
      const html = build({ ...HOSTILE, template: id }, id, { plans: 'a"b<i>' }, reportData({ period: RANGE }));
      const parsed = doc(html);
      expect(parsed.querySelectorAll("script, img, i, [onerror]")).toHaveLength(0);
      expect(html).not.toMatch(/url\(|javascript:|NaN|Infinity|#12345[^0-9a-f]/);
      if (id === "executive") expect(html).toContain("a&quot;b&lt;i&gt;");
    }
  });

  it("escapes the template name and the range label", () => {
    const evil = { ...tpl("brief"), name: '<b x="1">名</b>' };
    const html = buildAiReportHtml(FULL.brief, evil, "brief", { start: "<s>", end: '"' }, {}, reportData(), tagMap);
    expect(html).toContain("&lt;b x=&quot;1&quot;&gt;名&lt;/b&gt;</h1>");
    expect(html).toContain("&lt;s&gt; ~ &quot;</p>");
  });
});
