#include "lib/sync_server.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "crypto_store/store.hpp"
#include "lib/assets.hpp"
#include "lib/log.hpp"

namespace sw {

namespace {

namespace fs = std::filesystem;

fs::path remembered_file() { return fs::path(crypto_store::data_file_path(SYNC_SERVER_FILE)); }

// Nothing on success, else the reason.
std::optional<std::string> remember(const std::optional<std::string>& url) {
  const fs::path file = remembered_file();
  std::error_code ec;
  if (!url) {
    fs::remove(file, ec);
    if (ec) return ec.message();
    return std::nullopt;
  }
  fs::create_directories(file.parent_path(), ec);
  if (ec) return ec.message();
  nlohmann::ordered_json doc;
  doc["url"] = *url;
  // Written beside and renamed over, so a crash never leaves half a file.
  const fs::path temp = file.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return "cannot write " + temp.string();
    }
  }
  fs::rename(temp, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return ec.message();
  }
  return std::nullopt;
}

}  // namespace

SyncServerAnswer set_sync_server(const std::optional<std::string>& url) {
  if (!admit_sync_server(url)) {
    return {nullptr, "set_sync_server: not an http or https server address"};
  }
  const auto origin = admitted_sync_origin();
  if (const auto error = remember(url)) debug_log("set_sync_server: could not remember the server: " + *error);
  debug_log(origin ? "set_sync_server: admitted " + *origin : "set_sync_server: no server admitted");
  return {origin ? nlohmann::json(*origin) : nlohmann::json(nullptr), std::nullopt};
}

void load_sync_server() {
  const fs::path file = remembered_file();
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_object() && doc.contains("url") && doc["url"].is_string() &&
      admit_sync_server(doc["url"].get<std::string>())) {
    return;
  }
  debug_log("load_sync_server: ignored an unreadable " + std::string(SYNC_SERVER_FILE));
}

}  // namespace sw
