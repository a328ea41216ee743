/*
 * Turns the JSON text of an update manifest into a Release, then picks one platform's Artifact out
 * of it. parse_release insists on a semantic version and a platforms object, and keeps the whole
 * document in raw. artifact_for reads raw again, so it needs a Release that parse_release has
 * filled. Single platform entries are checked only when asked for, so a malformed entry for one
 * platform does not spoil the release for another.
 */
#include "manifest.hpp"

#include "files/text.hpp"
#include "framework/json_text.hpp"
#include "framework/updater/minisign.hpp"

namespace sw::fw {

using nlohmann::json;

namespace {

// The server's text goes into a message the user reads whole: a version number
// is a few characters, so a longer one is quoted in part.
std::string quoted_version(const std::string& version) {
  constexpr std::size_t MAX_BYTES = 64;
  const std::string_view cut = utf8_prefix(version, MAX_BYTES);
  return "\"" + std::string(cut) + (cut.size() < version.size() ? "…" : "") + "\"";
}

}  // namespace

Result<Release> parse_release(const std::string& body) {
  auto parsed = parse_json(body);
  if (!parsed) return Error{"the answer is not JSON: " + parsed.error().message};
  json& doc = *parsed;
  if (!doc.is_object()) return Error{"the answer is not a JSON object"};
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return Error{"no version"};
  Release r;
  r.version = version->get<std::string>();
  const auto sv = SemVer::parse(r.version);
  if (!sv) return Error{"the version " + quoted_version(r.version) + " is not a semantic version"};
  r.semver = *sv;
  // Optional: a missing notes or pub_date, or one that is not a string, leaves the field empty and
  // does not fail the release.
  if (const auto notes = doc.find("notes"); notes != doc.end() && notes->is_string())
    r.notes = notes->get<std::string>();
  if (const auto date = doc.find("pub_date"); date != doc.end() && date->is_string())
    r.pub_date = date->get<std::string>();
  const auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return Error{"no platforms"};
  // Moved last, because version and platforms are iterators into doc.
  r.raw = std::move(doc);
  return r;
}

Result<Artifact> artifact_for(const Release& release, const std::string& platform) {
  const auto& platforms = release.raw.at("platforms");
  const auto entry = platforms.find(platform);
  if (entry == platforms.end() || !entry->is_object()) return Error{"no artifact for " + platform};
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string())
    return Error{"the artifact for " + platform + " lacks its url or signature"};
  // Undoes only the outer base64; the resulting text still holds the base64 lines that
  // minisign::parse_signature reads.
  const auto text = minisign::base64_decode(signature->get<std::string>());
  if (!text) return Error{"the signature for " + platform + " is not base64"};
  return Artifact{url->get<std::string>(), *text};
}

}  // namespace sw::fw
