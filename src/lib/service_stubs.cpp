// Placeholder bodies of the AI and content-service commands, each compiled only
// while its own source is absent from the tree.
#include "lib/commands.hpp"

namespace sw {

#ifndef SW_HAVE_AI_SUMMARIZE
// No request is made: the text stays empty and the error is filled in its place.
TextOrError ai_summarize(const std::string&, const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::optional<std::string>&, const std::optional<std::string>&) {
  return {"", std::string("AI API 请求失败: not available in this build")};
}
#endif

#ifndef SW_HAVE_AI_CONFIG
json get_encrypted_ai_config() { return {{"found", false}}; }
// Nothing is stored, and the reply says so, lest the caller take the configuration as saved.
json set_encrypted_ai_config(const std::string&, const std::string&, const std::string&) {
  return {{"error", "not available in this build"}, {"success", false}};
}
// Success is the answer because these bodies keep no configuration that could be left behind.
json delete_encrypted_ai_config() { return {{"success", true}}; }
#endif

#ifndef SW_HAVE_INIT_CHECK
// The reply has the same six keys as the full check, so the page reads one shape; null and three
// false flags mean no update is known.
json init_check() {
  return {{"current_version", APP_VERSION}, {"force_update", false}, {"is_downgrade", false},
          {"latest_version", nullptr},      {"needs_update", false}, {"notice", "暂无公告"}};
}
#endif

#ifndef SW_HAVE_CONTENT_SERVICE
json get_changelog(const std::string&) { return {{"found", false}}; }
json get_push_message() { return {{"found", false}}; }
// With ok false, the reply cannot be mistaken for "nothing new".
json check_content_update() { return {{"message", "网络异常，无法检查内容更新"}, {"ok", false}}; }
#endif

}  // namespace sw
