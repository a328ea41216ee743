/*
 * Ties the admitted sync origin to a small JSON file in the settings folder. set_sync_server
 * validates the address, writes or removes the file, and then admits the server, in that order, so
 * a failed write leaves the running policy as it was. load_sync_server goes the other way at start
 * and passes the stored address through the same admission check.
 */
#include "lib/sync_server.hpp"

#include "crypto_store/store.hpp"
#include "files/files.hpp"
#include "files/folders.hpp"
#include "framework/json_text.hpp"
#include "lib/log.hpp"
#include "lib/sync_origin.hpp"

namespace sw {

namespace {

// Upper bound in bytes passed to the read of the remembered file.
constexpr std::size_t MAX_FILE = 64 * 1024;

std::string remembered_file() { return crypto_store::settings_file(SYNC_SERVER_FILE); }

// No url removes the file, so the next start finds nothing to admit. Otherwise the folder is made
// first, since the file is written inside it.
fw::Status remember(const std::optional<std::string>& url) {
  if (!url) return files::remove_file(remembered_file());
  if (auto made = files::make_private_dir(files::user_folder(files::Folder::Settings)); !made.ok()) return made;
  nlohmann::ordered_json doc;
  doc["url"] = *url;
  // With the default handler dump throws on invalid UTF-8; replace writes U+FFFD instead, so this
  // step gives a Status and no JSON exception.
  return files::replace_file(remembered_file(), doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

fw::Result<nlohmann::json, Refusal> set_sync_server(const std::optional<std::string>& url) {
  if (url) {
    // Both refusals are decided before the file is touched, each with its own code for the caller.
    const auto origin = sync_origin_of(*url);
    if (!origin) return Refusal("not_web_address", "set_sync_server: not an http or https server address");
    if (is_ipv6_origin(*origin)) {
      return Refusal("ipv6_address",
                     "set_sync_server: an IPv6 address cannot be admitted; use a host name or an IPv4 address");
    }
  }
  // What is not remembered would be gone at the next start: nothing changes then.
  if (const auto kept = remember(url); !kept.ok()) {
    debug_log("set_sync_server: could not remember the server: " + kept.error().message);
    return Refusal("not_remembered", "set_sync_server: the server could not be remembered: " + kept.error().message);
  }
  // The result can be ignored: an address reaching this line has passed the same two checks that
  // admit_sync_server makes.
  admit_sync_server(url);
  // The reply is the reduced origin, whereas the file keeps the address as entered.
  const auto origin = admitted_sync_origin();
  debug_log(origin ? "set_sync_server: admitted " + *origin : "set_sync_server: no server admitted");
  return origin ? nlohmann::json(*origin) : nlohmann::json(nullptr);
}

void load_sync_server() noexcept {
  try {
    // A folder of another user could admit a server of their choosing.
    if (!files::refuse_foreign_dir(files::user_folder(files::Folder::Settings)).ok()) return;
    const auto file = files::read_regular_file(remembered_file(), MAX_FILE);
    // No file is the normal case when no server was set, so it is not logged.
    if (!file && file.error().missing) return;
    if (file) {
      const auto doc = fw::parse_json(*file);
      if (doc && doc->is_object() && doc->contains("url") && (*doc)["url"].is_string() &&
          admit_sync_server((*doc)["url"].get<std::string>())) {
        return;
      }
    }
    // Reached by a failed read, malformed JSON, a missing or non-string "url" and a refused
    // address; only the failed read has an error text to append.
    debug_log("load_sync_server: ignored an unreadable " + std::string(SYNC_SERVER_FILE) +
              (file ? std::string() : ": " + file.error().message));
  } catch (...) {
    // A remembered server is a convenience; the program starts without it.
  }
}

}  // namespace sw
