/*
 * Builds a weekly report by sending work entries to a chat-completion endpoint and checking what
 * comes back. Control runs through summarize: the entry data becomes a prompt, the address and key
 * are checked, one POST is made, and the answer is unwrapped twice, first the provider's JSON
 * envelope and then the JSON text the model wrote inside it. A step that fails ends the run with a
 * Refusal, which pairs a short code with a message. The helpers before it word those messages or
 * read loosely typed JSON without throwing.
 */
#include "lib/ai_summarize.hpp"

#include <chrono>

#include "files/text.hpp"
#include "framework/json_text.hpp"
#include "lib/ca_bundle.hpp"
#include "lib/log.hpp"

namespace sw {

namespace ai {

using json = nlohmann::json;

// Only the top-level "modules" key is read back by summarize, which passes its value on without
// checking the inner fields. Renaming that key here would make the result's modules null.
const char* const SUMMARY_INSTRUCTION =
    "请根据以上工作条目，生成一份周报总结。输出严格的JSON格式：\n"
    "{\n"
    "  \"modules\": {\n"
    "    \"overview\": \"本周概览段落\",\n"
    "    \"progress\": { \"summary\": \"进展总结\", \"highlights\": [\"亮点1\", \"亮点2\"] },\n"
    "    \"risks\": { \"summary\": \"风险总结\", \"items\": [{ \"entry\": \"风险项\", \"impact\": \"影响\", "
    "\"suggestion\": "
    "\"建议\" }] },\n"
    "    \"plans\": { \"summary\": \"计划总结\", \"priorities\": [\"重点1\", \"重点2\"] },\n"
    "    \"statsComment\": \"数据解读一句话\"\n"
    "  }\n"
    "}\n"
    "只输出JSON，不要其他文字。";

const char* const JSON_ONLY_REMINDER = "请按照上述JSON格式输出，只输出JSON。";

const char* const METHOD_NOT_ALLOWED_MESSAGE =
    "API 端点错误 (405 Method Not Allowed): 请检查端点 URL 是否为 API 地址而非网页地址。例如 DeepSeek 应使用 "
    "https://api.deepseek.com/v1/chat/completions，而非 https://platform.deepseek.com";

const char* const KEY_CONTROL_MESSAGE = "AI API 请求失败: API 密钥含有控制字符（如换行），请重新填写";

namespace {

namespace net = fw::net;

constexpr const char* REQUEST_FAILED = "AI API 请求失败: ";
constexpr const char* PARSE_FAILED = "AI API response parse error: ";

// Truncates to whole seconds, so 1500 ms reads as "1".
std::string seconds(std::chrono::milliseconds d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// A Chinese sentence first, the client's English words after it.
std::string explained(const std::string& hint, const std::string& detail) { return hint + "（" + detail + "）"; }

// An empty result means there is no advice for this status, as with 404; status_failure then shows
// the bare detail. A 405 does not get here, because summarize answers it first.
std::string status_hint(long status) {
  if (status == 401 || status == 403) return "API 密钥无效或没有访问权限，请在设置页检查 API Key";
  if (status == 429) return "请求过于频繁或账户额度已用完，请稍后再试或检查账户额度";
  if (status >= 500) return "AI 服务商那边出了故障，请稍后再试";
  return "";
}

// Joins up to three parts: the hint, the endpoint with its status, and the provider's own sentence
// if the body holds one. The body is empty when the exchange broke off after the head.
std::string status_failure(const std::string& endpoint, long status, std::string_view body) {
  const std::string detail = endpoint + ": status code " + std::to_string(status);
  const std::string hint = status_hint(status);
  std::string out = REQUEST_FAILED + (hint.empty() ? detail : explained(hint, detail));
  if (const std::string said = provider_message(body); !said.empty()) out += "。服务商的说明：" + said;
  return out;
}

// No answer came, or none that could be read to its end.
std::string exchange_failure(const net::Failure& f, const net::Limits& limits) {
  // A head means the server had begun to answer. That changes the hints for a timeout and for the
  // default case, and the prefix below from a failed request to an unreadable response.
  const bool head = f.head.has_value();
  std::string hint;
  switch (f.cause) {
    case net::Cause::Certificate:
      hint = "该地址的证书未通过验证，可能无效、已过期、与地址不符或不受信任，请检查端点地址";
      break;
    case net::Cause::TimedOut:
      hint = head ? "AI 服务在 " + seconds(limits.read) + " 秒内没有继续发送答复，请稍后再试"
                  : "AI 服务在 " + seconds(limits.read) + " 秒内没有任何答复，请稍后再试";
      break;
    case net::Cause::Overdue: hint = "AI 服务在 " + seconds(limits.total) + " 秒内没有答完，请稍后再试"; break;
    case net::Cause::TooLarge:
      // The shift turns bytes into KB: 512 << 10 bytes reads as 512.
      hint = "AI 服务的答复超过 " + std::to_string(MAX_ANSWER_BYTES >> 10) + " KB，远超一份周报的长度，已停止接收";
      break;
    default: hint = head ? "AI 服务的答复不完整，请稍后再试" : "无法连接 AI 服务，请检查网络和端点地址";
  }
  return (head ? PARSE_FAILED : REQUEST_FAILED) + explained(hint, f.message);
}

// A whole number from 0 upwards, else 0.
std::uint64_t count_of(const json& obj, const char* key) {
  if (!obj.is_object()) return 0;
  const auto it = obj.find(key);
  // Only values held as unsigned integers count, so -5, 45.5 and the string "45" all give 0
  // instead of throwing.
  return it != obj.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

std::string item_text(const json& item) {
  std::string content;
  std::string heading;
  if (item.is_object()) {
    if (const auto c = item.find("content"); c != item.end() && c->is_string()) content = c->get<std::string>();
    if (const auto h = item.find("heading"); h != item.end() && h->is_string()) heading = h->get<std::string>();
  }
  // With both texts the result is "heading - content". An item that is not an object gives an
  // empty string, yet still takes a line in the list.
  return heading.empty() ? content : heading + " - " + content;
}

// The pointer refers into data and is valid only as long as data is. Null means the key is absent
// or not an array; an empty array is returned as such and still gets its heading, with a count of
// 0.
const json* list_of(const json& data, const char* key) {
  if (!data.is_object()) return nullptr;
  const auto it = data.find(key);
  return it != data.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

// Accepts any JSON value: sections that are missing or of the wrong type are left out, so a
// non-object gives an empty string. An entry with heading "A", content "B" and progress 50 becomes
// "- A - B (进度: 50%)".
std::string build_summary_prompt(const json& data) {
  std::string out;
  if (const json* list = list_of(data, "progressEntries")) {
    out += "## 本周进展 (" + std::to_string(list->size()) + "条)\n";
    for (const auto& item : *list)
      out += "- " + item_text(item) + " (进度: " + std::to_string(count_of(item, "progress")) + "%)\n";
  }
  if (const json* list = list_of(data, "riskEntries")) {
    out += "\n## 风险/问题 (" + std::to_string(list->size()) + "条)\n";
    for (const auto& item : *list) out += "- " + item_text(item) + "\n";
  }
  if (const json* list = list_of(data, "planEntries")) {
    out += "\n## 下周计划 (" + std::to_string(list->size()) + "条)\n";
    for (const auto& item : *list) {
      // The contains test must come first, since operator[] on a const json has undefined
      // behaviour for a missing key. A priority that is not a string simply compares unequal.
      const bool important = item.is_object() && item.contains("priority") && item["priority"] == "important";
      out += "- " + std::string(important ? "【重要】" : "") + item_text(item) + "\n";
    }
  }
  if (data.is_object()) {
    if (const auto stats = data.find("stats"); stats != data.end() && stats->is_object()) {
      out += "\n## 统计\n总条目: " + std::to_string(count_of(*stats, "totalEntries")) +
             ", 完成率: " + std::to_string(count_of(*stats, "overallProgress")) + "%\n";
    }
  }
  return out;
}

std::string default_system_prompt(const std::string& id) {
  if (id == "executive") return "你是一位向高管汇报的部门负责人。请聚焦结果和指标，语言精炼有力。";
  if (id == "project") return "你是一位项目经理。请按项目维度分析工作条目，突出进度、里程碑和风险。语言要具体、量化。";
  if (id == "brief") return "你是一位高效的Scribwell。请极度精简，用最少的话传达最重要的信息。";
  // Any id not matched above, the empty one included, gets the standard report prompt.
  return "你是一位专业的周报撰写助手。请根据提供的工作条目，生成一份标准周报。要求：全面均衡、突出成果、语言专业但不生"
         "硬。";
}

std::string strip_code_fence(std::string_view content) {
  // Trimming first puts the fences at the very ends where the tests look; the trim at the end
  // removes the line breaks the fences leave behind. "```json\n{}\n```" becomes "{}".
  std::string_view s = trim_unicode(content);
  if (s.size() > 6 && s.starts_with("```json")) {
    s.remove_prefix(7);
  } else if (s.starts_with("```")) {
    s.remove_prefix(3);
  }
  // Tested apart from the opening fence, so a closing fence alone is removed too.
  if (s.ends_with("```")) s.remove_suffix(3);
  return std::string(trim_unicode(s));
}

std::string invalid_json_error(std::string_view cleaned) {
  return "AI response is not valid JSON: " + std::string(utf8_prefix(cleaned, 200));
}

std::string provider_message(std::string_view body) {
  const auto parsed = fw::parse_json(body);
  if (!parsed || !parsed->is_object()) return {};
  const auto error = parsed->find("error");
  // Only the form {"error": {"message": "..."}} is read; an error given as a plain string yields
  // an empty result.
  if (error == parsed->end() || !error->is_object()) return {};
  const auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return {};
  // The reader gave valid UTF-8; C0, DEL and C1 controls become blanks.
  const std::string& raw = message->get_ref<const std::string&>();
  std::string line;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto b = static_cast<unsigned char>(raw[i]);
    // U+0080 to U+009F are encoded as C2 80 to C2 9F. C2 A0, the no-break space, lies just past
    // that range and is kept.
    const bool c1 = b == 0xc2 && i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) <= 0x9f;
    if (b < 0x20 || b == 0x7f || c1) {
      line += ' ';
      // Skips the second byte of the pair, which would otherwise be copied alone and break the
      // UTF-8.
      if (c1) ++i;
    } else {
      line += raw[i];
    }
  }
  const std::string_view text = trim_unicode(line);
  const std::string_view cut = utf8_prefix(text, PROVIDER_MESSAGE_BYTES);
  // The sizes differ only if the text was cut, so the ellipsis marks a shortened message.
  return std::string(cut) + (cut.size() < text.size() ? "…" : "");
}

// The local checks on data, address and key all come before the request, so input they refuse
// causes no network traffic. After it the order is status, transport failure, envelope, content,
// report, each with its own code where the cause differs.
fw::Result<std::string, Refusal> summarize(const SummarizeArgs& args, const Options& options) {
  auto fail = [](std::string_view code, std::string message) {
    return fw::Result<std::string, Refusal>(Refusal(code, std::move(message)));
  };
  debug_log("ai_summarize: template=" + args.template_id);

  const auto parsed_data = fw::parse_json(args.data);
  if (!parsed_data) return fail("data_not_json", "JSON parse error: " + parsed_data.error().message);
  const std::string summary = build_summary_prompt(*parsed_data);
  // Presence decides, not content: a prompt that is given but empty still replaces the default.
  const std::string system = args.system_prompt ? *args.system_prompt : default_system_prompt(args.template_id);
  // With user_content the prompt built from the data is not sent, though the data must still have
  // parsed. That branch adds only the short reminder, not the full description of the format.
  const std::string user =
      args.user_content ? *args.user_content + "\n\n" + JSON_ONLY_REMINDER : summary + "\n\n" + SUMMARY_INSTRUCTION;
  const json body = {
      {"max_tokens", args.template_id == "project" ? 4096 : 2048},
      {"messages", json::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}})},
      {"model", args.model},
      {"temperature", 0.7},
  };

  if (!net::is_allowed_address(args.endpoint))
    return fail("request_failed",
                REQUEST_FAILED + explained("端点地址须以 https:// 开头，只有本机地址可用 http://，请检查设置",
                                           "the endpoint must be an https address (plain http only to this "
                                           "computer): " +
                                               args.endpoint));
  // A line break in the key would let the page write headers, or a whole request, of its own.
  if (net::holds_control(args.api_key)) return fail("request_failed", KEY_CONTROL_MESSAGE);
  debug_log("ai_summarize: sending request to AI API");
  net::Request req;
  req.url = args.endpoint;
  req.method = "POST";
  // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw
  // from dump.
  req.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  req.headers = {"Content-Type: application/json", "Authorization: Bearer " + args.api_key};
  req.limits = options.limits;
  // Both choices are views. One given through options points into the caller's string, which has
  // to outlive the request.
  req.ca_pem = options.ca_pem ? std::string_view(*options.ca_pem) : ca_bundle_pem();
  req.max_body = MAX_ANSWER_BYTES;
  const auto resp = net::perform(req);

  // A status from 400 tells more than a body that then broke off.
  const std::optional<net::Head> head = resp ? resp->head : resp.error().head;
  if (head && head->status >= 400) {
    if (head->status == 405) return fail("method_not_allowed", METHOD_NOT_ALLOWED_MESSAGE);
    return fail("request_failed",
                status_failure(args.endpoint, head->status, resp ? std::string_view(resp->body) : std::string_view()));
  }
  if (!resp) {
    // "answer_cut_off" tells a caller that the server had started answering; "request_failed" here
    // means no head arrived.
    return fail(resp.error().head ? "answer_cut_off" : "request_failed", exchange_failure(resp.error(), req.limits));
  }

  const auto parsed_answer = fw::parse_json(resp->body);
  if (!parsed_answer)
    return fail("answer_not_json",
                "AI API response parse error: Failed to read JSON: " + parsed_answer.error().message);
  const json& answer = *parsed_answer;
  debug_log("ai_summarize: received response from AI API");

  // Points into parsed_answer, so no copy is made. It stays null unless each level on the way to
  // choices[0].message.content exists and has the expected type.
  const json* content = nullptr;
  if (answer.is_object()) {
    const auto choices = answer.find("choices");
    // The empty test guards the [0] that follows, which has undefined behaviour on an empty const
    // array.
    if (choices != answer.end() && choices->is_array() && !choices->empty() && (*choices)[0].is_object()) {
      const auto message = (*choices)[0].find("message");
      if (message != (*choices)[0].end() && message->is_object()) {
        const auto c = message->find("content");
        if (c != message->end() && c->is_string()) content = &*c;
      }
    }
  }
  if (!content) return fail("no_content", "AI API response missing choices[0].message.content");

  const std::string cleaned = strip_code_fence(content->get_ref<const std::string&>());
  const auto parsed_report = fw::parse_json(cleaned);
  if (!parsed_report) return fail("report_not_json", invalid_json_error(cleaned));
  const json& report = *parsed_report;
  // A valid report without "modules", or one that is not an object, still succeeds and carries
  // null here.
  json modules = nullptr;
  if (report.is_object()) {
    if (const auto m = report.find("modules"); m != report.end()) modules = *m;
  }
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const json out = {{"generatedAt", now}, {"modules", std::move(modules)}, {"template", args.template_id}};
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace ai

// Options is built anew for each call, so the total time limit is asked of the settings each time.
fw::Result<std::string, Refusal> ai_summarize(const SummarizeArgs& args) { return ai::summarize(args, ai::Options{}); }

}  // namespace sw
