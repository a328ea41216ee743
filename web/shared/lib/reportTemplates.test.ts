import { describe, expect, it } from "vitest";
import { DEFAULT_TEMPLATES } from "./reportTemplates";

describe("DEFAULT_TEMPLATES", () => {
  it("holds the four templates in order", () => {
    expect(DEFAULT_TEMPLATES.map((t) => `${t.icon} ${t.name}`)).toEqual([
      "📋 标准周报",
      "⚡ 精简汇报",
      "📐 项目进度",
      "💼 管理层摘要",
    ]);
    expect(DEFAULT_TEMPLATES.map((t) => t.exportStyles.primaryColor)).toEqual([
      "#4C7CF3",
      "#6366F1",
      "#10B981",
      "#8B5CF6",
    ]);
    expect(DEFAULT_TEMPLATES.map((t) => t.sections.map((s) => s.id).join(","))).toEqual([
      "overview,progress,risks,plans,stats",
      "overview",
      "overview,progress,risks,plans",
      "overview,risks",
    ]);
  });

  it.each([
    [
      "standard",
      13,
      ["overview", "progress", "risks", "plans", "statsComment"],
      "要求：全面均衡、突出成果、语言专业但不生硬。",
    ],
    ["brief", 10, ["unifiedSummary", "riskAlerts"], "要求：每句话都信息密集，去掉客套话，适合站会10秒读完。"],
    [
      "project",
      14,
      ["overview", "projectBoards", "risks", "plans"],
      "要求：按标签/项目分组，每个项目一个projectBoard，语言具体量化，状态用中文（正常/关注/滞后/阻塞）。",
    ],
    [
      "executive",
      13,
      ["bottomLine", "overview", "decisions", "risks", "plans"],
      "要求：结论先行，语言精炼，突出问题需要管理层做什么决策或协调什么资源。",
    ],
  ])("the %s prompt asks for its modules as JSON", (id, lineCount, keys, lastLine) => {
    const t = DEFAULT_TEMPLATES.find((x) => x.id === id)!;
    const lines = t.aiPrompt.split("\n");
    expect(lines).toHaveLength(lineCount);
    expect(lines[1]).toBe("");
    expect(lines[2]).toBe("请输出以下JSON格式：");
    expect(lines.at(-1)).toBe(lastLine);
    expect(lines.slice(3, -1).every((l) => /^( {2}| {4}| {6})?\S/.test(l))).toBe(true);
    const shape = JSON.parse(lines.slice(3, -1).join("\n")) as { modules: object };
    expect(Object.keys(shape.modules)).toEqual(keys);
  });

  it("writes module lines with the stated indentation", () => {
    const project = DEFAULT_TEMPLATES[2].aiPrompt.split("\n");
    expect(project.slice(3, 7)).toEqual([
      "{",
      '  "modules": {',
      '    "overview": "整体项目态势概述",',
      '    "projectBoards": [',
    ]);
    expect(project[7]).toBe(
      '      {"tagName": "项目名", "color": "#标签色", "progress": 80, "status": "正常", "milestone": "已提测", "summary": "本周完成页面开发，单元测试通过"}',
    );
    expect(project.slice(8, 13)).toEqual([
      "    ],",
      expect.stringMatching(/^ {4}"risks"/),
      expect.stringMatching(/^ {4}"plans"/),
      "  }",
      "}",
    ]);
  });
});
