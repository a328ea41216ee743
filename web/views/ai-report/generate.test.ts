import { describe, expect, it, vi } from "vitest";
import { formatReportInput } from "../../store/aiInput";
import { findTemplate, type ReportTemplate } from "../../shared/lib/reportTemplates";
import { getAIConfig, type ShellBridge } from "./aiConfig";
import {
  fetchReportText,
  parseReportAnswer,
  repairJson,
  requestChatCompletion,
  shownFailure,
  type GenerationInput,
} from "./generate";
import { reportData, tagMap } from "./testFixtures";

const CONFIG = { endpoint: "https://api.deepseek.com/v1/chat/completions", apiKey: "sk-test", model: "deepseek-chat" };
const input = (templateId: string): GenerationInput => ({
  templateId,
  template: findTemplate(templateId) as ReportTemplate,
  data: reportData(),
  tagMap,
});

function answer(content: unknown, status = 200) {
  const body =
    typeof content === "string" && status !== 200 ? content : JSON.stringify({ choices: [{ message: { content } }] });
  return vi.fn(async () => new Response(body, { status }));
}

describe("repairJson", () => {
  it.each([
    ['{"modules":{}}', { modules: {} }],
    ['```json\n{"a":1}\n```', { a: 1 }],
    ["```\n[1,2]\n```  ", [1, 2]],
    ['{"modules": {"overview": "x"', { modules: { overview: "x" } }],
    ['{"a": [1, 2,], "b": {"c": 1,},}', { a: [1, 2], b: { c: 1 } }],
    // Braces in strings count too.
    ['{"a": "{"', null],
  ])("repairs %j", (text, expected) => {
    if (expected === null) expect(() => repairJson(text)).toThrow(SyntaxError);
    else expect(repairJson(text)).toEqual(expected);
  });

  it("closes braces before brackets, so a list left open inside an object stays broken", () => {
    expect(() => repairJson('{"modules": {"riskAlerts": ["a"')).toThrow(SyntaxError);
  });
});

interface ChatBody {
  model: string;
  messages: { role: string; content: string }[];
  temperature: number;
  max_tokens: number;
}

describe("requestChatCompletion", () => {
  it("posts the prompt with a bearer key and answers with the report text", async () => {
    const fetch = answer('```json\n{"modules": {"unifiedSummary": "好"}, "extra": 1\n```');
    const text = await requestChatCompletion(CONFIG, input("brief"), { fetch, now: () => 42 });
    expect(JSON.parse(text)).toEqual({ template: "brief", modules: { unifiedSummary: "好" }, generatedAt: 42 });
    expect(Object.keys(JSON.parse(text) as object)).toEqual(["template", "modules", "generatedAt"]);

    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe(CONFIG.endpoint);
    expect(init.method).toBe("POST");
    expect(init.headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer sk-test" });
    const body = JSON.parse(init.body as string) as ChatBody;
    expect(Object.keys(body)).toEqual(["model", "messages", "temperature", "max_tokens"]);
    expect(body.messages).toEqual([
      { role: "system", content: input("brief").template.aiPrompt },
      {
        role: "user",
        content: `${formatReportInput(reportData(), tagMap, "brief")}\n\n请按照上述JSON格式输出，只输出JSON。`,
      },
    ]);
    expect(Object.keys(body.messages[0])).toEqual(["role", "content"]);
    expect([body.model, body.temperature, body.max_tokens]).toEqual(["deepseek-chat", 0.7, 2048]);
  });

  it("asks for 4096 tokens for the project template and leaves out a missing modules member", async () => {
    const fetch = answer("[1]");
    const text = await requestChatCompletion(CONFIG, input("project"), { fetch, now: () => 1 });
    expect(JSON.parse(text)).toEqual({ template: "project", generatedAt: 1 });
    expect(
      (JSON.parse((fetch.mock.calls[0] as unknown as [string, RequestInit])[1].body as string) as ChatBody).max_tokens,
    ).toBe(4096);
  });

  it.each([
    ["an error status", () => answer(`<html>${"错".repeat(300)}</html>`, 401), `API 401: <html>${"错".repeat(194)}`],
    ["no choices", () => vi.fn(async () => new Response('{"choices": []}')), "API 返回格式异常"],
    ["an empty content", () => answer(""), "API 返回格式异常"],
    ["a content that is no text", () => answer({ modules: {} }), "API 返回格式异常"],
  ])("fails on %s", async (_, fetch, message) => {
    await expect(requestChatCompletion(CONFIG, input("standard"), { fetch: fetch(), now: () => 1 })).rejects.toThrow(
      message,
    );
  });

  it("fails with the JSON error of a body that is not JSON and of an unrepairable content", async () => {
    await expect(
      requestChatCompletion(CONFIG, input("standard"), {
        fetch: vi.fn(async () => new Response("<html>")),
        now: () => 1,
      }),
    ).rejects.toThrow(SyntaxError);
    await expect(
      requestChatCompletion(CONFIG, input("standard"), { fetch: answer("抱歉，我不能"), now: () => 1 }),
    ).rejects.toThrow(SyntaxError);
  });
});

describe("shell calls", () => {
  const bridge = (invoke: ShellBridge["invoke"]): ShellBridge => ({ inShell: true, invoke });

  it("hands ai_summarize the report data, the settings, the prompt and the user content", async () => {
    const invoke = vi.fn(
      async () => '{"template":"executive","modules":{},"generatedAt":5}',
    ) as unknown as ShellBridge["invoke"];
    const text = await fetchReportText(CONFIG, input("executive"), {
      bridge: bridge(invoke),
      fetch: vi.fn(),
      now: () => 0,
    });
    expect(parseReportAnswer(text)).toEqual({ template: "executive", modules: {}, generatedAt: 5 });
    expect(invoke).toHaveBeenCalledWith("ai_summarize", {
      data: JSON.stringify(reportData()),
      template: "executive",
      endpoint: CONFIG.endpoint,
      apiKey: "sk-test",
      model: "deepseek-chat",
      systemPrompt: input("executive").template.aiPrompt,
      userContent: formatReportInput(reportData(), tagMap, "executive"),
    });
  });

  it.each([
    ["found", { found: true, endpoint: "e", api_key: "k", model: "m" }, { endpoint: "e", apiKey: "k", model: "m" }],
    ["not found", { found: false }, null],
    ["mistyped fields", { found: true, endpoint: 1 }, { endpoint: "", apiKey: "", model: "" }],
    ["no answer", null, null],
  ])("reads the settings: %s", async (_, reply, expected) => {
    expect(await getAIConfig(bridge(async <T>() => reply as T))).toEqual(expected);
  });

  it("reads no settings from a failed call or outside the shell", async () => {
    expect(await getAIConfig(bridge(() => Promise.reject("boom")))).toBeNull();
    const invoke = vi.fn();
    expect(await getAIConfig({ inShell: false, invoke })).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([["null"], ["42"], ['"text"'], ["[1]"]])("takes no report from the answer %s", (text) => {
    expect(() => parseReportAnswer(text)).toThrow("AI 返回的报告格式无效");
  });
});

describe("shownFailure", () => {
  it.each([
    // The shell's own Chinese texts stand as they are, without their code.
    [
      "request_failed: AI API 请求失败: 无法连接 AI 服务，请检查网络和端点地址（Couldn't connect）",
      "AI API 请求失败: 无法连接 AI 服务，请检查网络和端点地址（Couldn't connect）",
    ],
    [
      "answer_cut_off: AI API response parse error: AI 服务的答复不完整，请稍后再试（Transferred a partial file）",
      "AI API response parse error: AI 服务的答复不完整，请稍后再试（Transferred a partial file）",
    ],
    [
      "report_not_json: AI response is not valid JSON: 好的，以下是本周周报",
      "AI 生成的内容不是约定的 JSON 格式，请重新生成（AI response is not valid JSON: 好的，以下是本周周报）",
    ],
    [
      "no_content: AI API response missing choices[0].message.content",
      "AI 服务的答复中没有生成的内容，请检查端点地址和模型名称（AI API response missing choices[0].message.content）",
    ],
    [
      "answer_not_json: AI API response parse error: Failed to read JSON: syntax error at line 1",
      "AI 服务的答复不是 JSON，请检查端点地址是否为对话接口（AI API response parse error: Failed to read JSON: syntax error at line 1）",
    ],
    ["data_not_json: JSON parse error: x", "周报数据无法读取，请重试（JSON parse error: x）"],
    // Only a described code decides, never the words.
    ["AI response is not valid JSON: ok", "AI 周报生成出错（AI response is not valid JSON: ok）"],
    ["not_a_code: JSON parse error: x", "AI 周报生成出错（not_a_code: JSON parse error: x）"],
    [new Error("API 502: Bad Gateway"), "AI 周报生成出错（API 502: Bad Gateway）"],
    ["", "AI 周报生成出错"],
  ])("%s", (failure, shown) => {
    expect(shownFailure(failure)).toBe(shown);
  });
});
