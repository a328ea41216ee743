// Having the AI service write one report: through the shell's command inside the
// desktop shell, with the page's own request outside it.
import { formatReportInput } from "../../store/aiInput";
import { refusalOf, type RefusalCode } from "../../store/refusal";
import type { ReportData, Tag } from "../../store/types";
import type { ReportTemplate } from "../../shared/lib/reportTemplates";
import type { AiProviderConfig, ShellBridge } from "./aiConfig";
import { toAiReport, type AiReport } from "./modules";

export const NO_KEY_MESSAGE = "请先在设置页配置 AI API Key";
export const FAILURE_PREFIX = "生成失败: ";
const JSON_ONLY_REMINDER = "请按照上述JSON格式输出，只输出JSON。";
const BAD_ANSWER = "API 返回格式异常";

export interface GenerationInput {
  templateId: string;
  template: ReportTemplate;
  data: ReportData;
  tagMap: ReadonlyMap<string, Tag>;
}

export interface GenerationDeps {
  bridge: ShellBridge;
  fetch: typeof fetch;
  now: () => number;
}

// A rejected command call carries the plain message text; the page's own failures are errors.
export function failureMessage(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === "string" ? e : String(e);
}

// The shell's refusals whose texts carry no Chinese of their own.
function englishRefusal(code: RefusalCode<"ai_summarize"> | null): string | null {
  switch (code) {
    case "report_not_json":
      return "AI 生成的内容不是约定的 JSON 格式，请重新生成";
    case "no_content":
      return "AI 服务的答复中没有生成的内容，请检查端点地址和模型名称";
    case "answer_not_json":
      return "AI 服务的答复不是 JSON，请检查端点地址是否为对话接口";
    case "data_not_json":
      return "周报数据无法读取，请重试";
    default:
      return null;
  }
}

const HAN = /\p{Script=Han}/u;

// A text of the shell's as the user reads it: as it stands when it says something
// in Chinese, else after the sentence, the English words in brackets.
export function explained(sentence: string, detail: string): string {
  if (HAN.test(detail)) return detail;
  return detail === "" ? sentence : `${sentence}（${detail}）`;
}

// What the view shows of a failure: a Chinese sentence first, any English detail after it.
export function shownFailure(e: unknown): string {
  const { code, text } = refusalOf("ai_summarize", e);
  const sentence = englishRefusal(code);
  return sentence ? `${sentence}（${text}）` : explained("AI 周报生成出错", text);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// Closes what a model left open and drops trailing commas; braces are closed before
// brackets whatever the nesting, so a list left open inside an object stays broken.
export function repairJson(raw: string): unknown {
  let text = raw
    .trim()
    .replace(/^```(?:json)?\s*/, "")
    .replace(/\s*```\s*$/, "")
    .trim();
  try {
    return JSON.parse(text);
  } catch {
    // repaired below
  }
  let braces = 0;
  let brackets = 0;
  for (const ch of text) {
    if (ch === "{") braces++;
    else if (ch === "}") braces--;
    else if (ch === "[") brackets++;
    else if (ch === "]") brackets--;
  }
  if (braces > 0) text += "}".repeat(braces);
  if (brackets > 0) text += "]".repeat(brackets);
  text = text.replace(/,(\s*[}\]])/g, "$1");
  return JSON.parse(text);
}

function firstChars(text: string, n: number): string {
  return Array.from(text).slice(0, n).join("");
}

// The page's own chat-completion request; answers with the AiReport JSON text.
export async function requestChatCompletion(
  config: AiProviderConfig,
  input: GenerationInput,
  deps: Pick<GenerationDeps, "fetch" | "now">,
): Promise<string> {
  const userContent = formatReportInput(input.data, input.tagMap, input.templateId);
  const body = JSON.stringify({
    model: config.model,
    messages: [
      { role: "system", content: input.template.aiPrompt },
      { role: "user", content: `${userContent}\n\n${JSON_ONLY_REMINDER}` },
    ],
    temperature: 0.7,
    max_tokens: input.templateId === "project" ? 4096 : 2048,
  });
  const response = await deps.fetch(config.endpoint, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${config.apiKey}` },
    body,
    credentials: "omit",
    referrerPolicy: "no-referrer",
  });
  if (response.status < 200 || response.status > 299) {
    const text = await response.text().catch(() => "");
    throw new Error(`API ${response.status}: ${firstChars(text, 200)}`);
  }
  const answer: unknown = await response.json();
  const choices = isObject(answer) ? answer.choices : undefined;
  const message = Array.isArray(choices) && isObject(choices[0]) ? choices[0].message : undefined;
  const content = isObject(message) ? message.content : undefined;
  if (typeof content !== "string" || content === "") throw new Error(BAD_ANSWER);
  const value = repairJson(content);
  const report: Record<string, unknown> = { template: input.templateId };
  if (isObject(value) && Object.hasOwn(value, "modules")) report.modules = value.modules;
  report.generatedAt = deps.now();
  return JSON.stringify(report);
}

// The report text of one generation, from the shell or from the page's own request.
export async function fetchReportText(
  config: AiProviderConfig,
  input: GenerationInput,
  deps: GenerationDeps,
): Promise<unknown> {
  if (!deps.bridge.inShell) return requestChatCompletion(config, input, deps);
  return deps.bridge.invoke("ai_summarize", {
    data: JSON.stringify(input.data),
    template: input.templateId,
    endpoint: config.endpoint,
    apiKey: config.apiKey,
    model: config.model,
    systemPrompt: input.template.aiPrompt,
    userContent: formatReportInput(input.data, input.tagMap, input.templateId),
  });
}

// The command answers with JSON text; an already parsed object is taken as it is.
export function parseReportAnswer(answer: unknown): AiReport {
  return toAiReport(typeof answer === "string" ? JSON.parse(answer) : answer);
}
