/*
 * Asks the content server for update, notice, changelog, message and content texts, and turns its
 * plain-text answers into values or JSON replies. The requests share one path: an address built
 * from the base URL, an action, the app name and a time, then http_get, a status test, trimming
 * and the usable filter. They differ in what a failure becomes: nothing, a default notice, a
 * "found": false reply or a message for the user. No state is kept between calls.
 */
#include "lib/content_service.hpp"

#include <curl/curl.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <vector>

#include "lib/commands.hpp"
#include "lib/http.hpp"
#include "lib/log.hpp"
#include "lib/settings.hpp"
#include "files/text.hpp"

namespace sw {

namespace content {

namespace {

// Memory from curl_easy_escape has to be released with curl_free, not delete or free.
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

// Takes digits with at most one leading plus: "+7" gives 7, while "", "-1" and "1a" give nothing.
// So does 4294967296, which is one too large for 32 bits.
std::optional<std::uint32_t> read_u32(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  for (char c : piece)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return v;
}

std::string address(const std::string& query) { return settings::content_base_url() + query; }

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

// Filters out answers that are no real content, such as an HTML page sent with status 200. The
// flags add the bare word "null" and texts beginning with "error", which some callers accept as
// content. Callers trim first, since the tests look at the very start.
bool usable(std::string_view t, bool reject_null, bool reject_error) {
  if (t.empty()) return false;
  if (t.size() > 1 && t.starts_with("<!")) return false;
  if (t.size() >= 5 && (t.starts_with("<html") || t.starts_with("<HTML"))) return false;
  if (reject_null && t == "null") return false;
  if (reject_error && t.starts_with("error")) return false;
  return true;
}

std::array<std::uint32_t, 3> version_triple(std::string_view text) {
  std::vector<std::uint32_t> numbers;
  for (;;) {
    const auto dot = text.find('.');
    // Without a further dot the substring runs to the end, so the last piece is read as well. A
    // piece that is not a number is skipped, not counted as zero: "1.beta.3" gives {1, 3, 0}.
    if (const auto n = read_u32(text.substr(0, dot))) numbers.push_back(*n);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  std::array<std::uint32_t, 3> triple{0, 0, 0};
  // Missing numbers stay 0, so "2.1" equals "2.1.0"; a fourth number is ignored.
  for (std::size_t i = 0; i < 3 && i < numbers.size(); ++i) triple[i] = numbers[i];
  return triple;
}

std::string query_value(std::string_view value) {
  std::unique_ptr<char, CurlFree> escaped(curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())));
  return escaped ? std::string(escaped.get()) : std::string();
}

// Nothing is returned when the server could not be asked or gave no usable text, which differs
// from an answer with both flags false, meaning the versions are equal.
std::optional<UpdateInfo> check_update() {
  debug_log("check_update: start");
  const std::string stamp = compact_timestamp();
  const std::string url = address("?act=get_version&app=" + query_value(app_name()) + "&t=" + stamp);
  const auto result = http_get(url);
  if (!result.ok()) {
    debug_log("check_update: error " + result.error().message);
    return std::nullopt;
  }
  if (result->status != 200) {
    debug_log("check_update: HTTP " + std::to_string(result->status));
    return std::nullopt;
  }
  const std::string_view text = trim_unicode(result->body);
  if (!usable(text, false, false)) {
    debug_log("check_update: empty/html response");
    return std::nullopt;
  }
  UpdateInfo info;
  // The answer is a version, optionally followed by a bar and a word: "1.4.0|force" gives version
  // "1.4.0" and force true. Any other word leaves force false.
  if (const auto bar = text.find('|'); bar != std::string_view::npos) {
    info.version = std::string(text.substr(0, bar));
    info.force = ascii_lower(trim_unicode(text.substr(bar + 1))) == "force";
  } else {
    info.version = std::string(text);
  }
  const auto server = version_triple(info.version);
  const auto client = version_triple(APP_VERSION);
  // Arrays compare number by number from the left, so 1.10.0 ranks above 1.9.5, which a text
  // comparison would reverse.
  info.needs_update = server > client;
  info.downgrade = server < client;
  debug_log("check_update: server=" + info.version + " client=" + APP_VERSION + " update=" + flag(info.needs_update) +
            " downgrade=" + flag(info.downgrade) + " force=" + flag(info.force));
  return info;
}

std::optional<std::string> fetch_notice() {
  debug_log("fetch_notice: start");
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Only a clock set before 1970 leads to no value; failed requests and unusable answers give
  // NO_NOTICE instead.
  if (seconds < 0) return std::nullopt;
  const std::string url = address("?act=get_notice&app=" + query_value(app_name()) + "&t=" + std::to_string(seconds));
  const auto result = http_get(url);
  if (!result.ok() || result->status != 200) {
    debug_log("fetch_notice: default");
    return std::string(NO_NOTICE);
  }
  const std::string_view text = trim_unicode(result->body);
  debug_log("fetch_notice: ok (" + std::to_string(text.size()) + " chars)");
  return usable(text, false, false) ? std::string(text) : std::string(NO_NOTICE);
}

}  // namespace content

json get_changelog(const std::string& version) {
  const std::string stamp = compact_timestamp();
  const std::string url = settings::content_base_url() + "?act=get_changelog&app=" + content::query_value(app_name()) +
                          "&v=" + content::query_value(version) + "&t=" + stamp;
  const auto result = http_get(url);
  if (result.ok() && result->status == 200) {
    // A view into result's body, so the text is copied into a string before the function returns.
    const std::string_view text = trim_unicode(result->body);
    if (content::usable(text, true, true)) return {{"content", std::string(text)}, {"found", true}};
  }
  return {{"found", false}};
}

json get_push_message() {
  const std::string stamp = compact_timestamp();
  const std::string url =
      settings::content_base_url() + "?act=get_message&app=" + content::query_value(app_name()) + "&t=" + stamp;
  const auto result = http_get(url);
  if (result.ok() && result->status == 200) {
    const std::string_view text = trim_unicode(result->body);
    // Unlike the changelog, a message may begin with "error" and still be passed on.
    if (content::usable(text, true, false)) return {{"found", true}, {"message", std::string(text)}};
  }
  return {{"found", false}};
}

json check_content_update() {
  debug_log("check_content_update: start");
  const std::string stamp = compact_timestamp();
  const std::string url =
      settings::content_base_url() + "?act=get_content&app=" + content::query_value(app_name()) + "&t=" + stamp;
  const auto result = http_get(url);
  if (!result.ok()) {
    debug_log("check_content_update: error " + result.error().message);
    // Each failure gets its own message beside "ok": false, so the user can tell a network fault
    // from a server status or from having no new content.
    return {{"message", "网络异常，无法检查内容更新"}, {"ok", false}};
  }
  const auto status = std::to_string(result->status);
  if (result->status != 200) {
    debug_log("check_content_update: HTTP " + status);
    return {{"message", "内容服务器暂不可用 (HTTP " + status + ")"}, {"ok", false}};
  }
  const std::string_view text = trim_unicode(result->body);
  if (!content::usable(text, true, true)) {
    debug_log("check_content_update: empty or error");
    return {{"message", "暂无新内容"}, {"ok", false}};
  }
  debug_log("check_content_update: ok (" + std::to_string(text.size()) + " chars)");
  return {{"data", std::string(text)}, {"ok", true}};
}

}  // namespace sw
