#include "lib/ai_summarize.hpp"

#include <chrono>

#include "files/text.hpp"
#include "framework/json_text.hpp"
#include "lib/ca_bundle.hpp"
#include "lib/log.hpp"

namespace sw {

namespace ai {

using json = nlohmann::json;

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

namespace {

constexpr std::uint64_t MAX_ANSWER_BYTES = 32u << 20;

// A whole number from 0 upwards, else 0.
std::uint64_t count_of(const json& obj, const char* key) {
  if (!obj.is_object()) return 0;
  const auto it = obj.find(key);
  return it != obj.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

std::string item_text(const json& item) {
  std::string content;
  std::string heading;
  if (item.is_object()) {
    if (const auto c = item.find("content"); c != item.end() && c->is_string()) content = c->get<std::string>();
    if (const auto h = item.find("heading"); h != item.end() && h->is_string()) heading = h->get<std::string>();
  }
  return heading.empty() ? content : heading + " - " + content;
}

const json* list_of(const json& data, const char* key) {
  if (!data.is_object()) return nullptr;
  const auto it = data.find(key);
  return it != data.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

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
  return "你是一位专业的周报撰写助手。请根据提供的工作条目，生成一份标准周报。要求：全面均衡、突出成果、语言专业但不生"
         "硬。";
}

std::string strip_code_fence(std::string_view content) {
  std::string_view s = trim_unicode(content);
  if (s.size() > 6 && s.starts_with("```json")) {
    s.remove_prefix(7);
  } else if (s.starts_with("```")) {
    s.remove_prefix(3);
  }
  if (s.ends_with("```")) s.remove_suffix(3);
  return std::string(trim_unicode(s));
}

std::string invalid_json_error(std::string_view cleaned) {
  return "AI response is not valid JSON: " + std::string(utf8_prefix(cleaned, 200));
}

fw::Result<std::string> summarize(const std::string& data, const std::string& template_id, const std::string& endpoint,
                                  const std::string& api_key, const std::string& model,
                                  const std::optional<std::string>& system_prompt,
                                  const std::optional<std::string>& user_content, const Options& options) {
  auto fail = [](std::string message) { return fw::Result<std::string>(fw::Error{std::move(message)}); };
  debug_log("ai_summarize: template=" + template_id);

  const fw::JsonText parsed_data = fw::parse_json(data);
  if (!parsed_data.ok()) return fail("JSON parse error: " + parsed_data.error);
  const std::string summary = build_summary_prompt(parsed_data.value);
  const std::string system = system_prompt ? *system_prompt : default_system_prompt(template_id);
  const std::string user =
      user_content ? *user_content + "\n\n" + JSON_ONLY_REMINDER : summary + "\n\n" + SUMMARY_INSTRUCTION;
  const json body = {
      {"max_tokens", template_id == "project" ? 4096 : 2048},
      {"messages", json::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}})},
      {"model", model},
      {"temperature", 0.7},
  };

  if (!fw::net::is_allowed_address(endpoint))
    return fail("AI API 请求失败: the endpoint must be an https address (plain http only to this computer): " +
                endpoint);
  debug_log("ai_summarize: sending request to AI API");
  fw::net::Request req;
  req.url = endpoint;
  req.method = "POST";
  req.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  req.headers = {"Content-Type: application/json", "Authorization: Bearer " + api_key};
  req.limits = options.limits;
  req.ca_pem = options.ca_pem ? std::string_view(*options.ca_pem) : ca_bundle_pem();
  req.max_body = MAX_ANSWER_BYTES;
  const auto resp = fw::net::perform(req);

  // A status from 400 tells more than a body that then broke off.
  const std::optional<fw::net::Head> head = resp ? resp->head : resp.error().head;
  if (head && head->status >= 400) {
    if (head->status == 405) return fail(METHOD_NOT_ALLOWED_MESSAGE);
    return fail("AI API 请求失败: " + endpoint + ": status code " + std::to_string(head->status));
  }
  if (!resp && !head) return fail("AI API 请求失败: " + resp.error().message);
  if (!resp) return fail("AI API response parse error: " + resp.error().message);

  const fw::JsonText parsed_answer = fw::parse_json(resp->body);
  if (!parsed_answer.ok()) return fail("AI API response parse error: Failed to read JSON: " + parsed_answer.error);
  const json& answer = parsed_answer.value;
  debug_log("ai_summarize: received response from AI API");

  const json* content = nullptr;
  if (answer.is_object()) {
    const auto choices = answer.find("choices");
    if (choices != answer.end() && choices->is_array() && !choices->empty() && (*choices)[0].is_object()) {
      const auto message = (*choices)[0].find("message");
      if (message != (*choices)[0].end() && message->is_object()) {
        const auto c = message->find("content");
        if (c != message->end() && c->is_string()) content = &*c;
      }
    }
  }
  if (!content) return fail("AI API response missing choices[0].message.content");

  const std::string cleaned = strip_code_fence(content->get_ref<const std::string&>());
  const fw::JsonText parsed_report = fw::parse_json(cleaned);
  if (!parsed_report.ok()) return fail(invalid_json_error(cleaned));
  const json& report = parsed_report.value;
  json modules = nullptr;
  if (report.is_object()) {
    if (const auto m = report.find("modules"); m != report.end()) modules = *m;
  }
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const json out = {{"generatedAt", now}, {"modules", std::move(modules)}, {"template", template_id}};
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace ai

fw::Result<std::string> ai_summarize(const std::string& data, const std::string& template_id,
                                     const std::string& endpoint, const std::string& api_key, const std::string& model,
                                     const std::optional<std::string>& system_prompt,
                                     const std::optional<std::string>& user_content) {
  return ai::summarize(data, template_id, endpoint, api_key, model, system_prompt, user_content, ai::Options{});
}

}  // namespace sw
