#include "manifest.hpp"

#include "framework/json_text.hpp"
#include "framework/updater/minisign.hpp"

namespace sw::fw {

using nlohmann::json;

std::optional<Release> parse_release(const std::string& body, std::string& error) {
  JsonText parsed = parse_json(body);
  json& doc = parsed.value;
  if (!parsed.ok() || !doc.is_object()) {
    error = parsed.ok() ? "the answer is not a JSON object" : "the answer is not JSON: " + parsed.error;
    return std::nullopt;
  }
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) {
    error = "no version";
    return std::nullopt;
  }
  Release r;
  r.version = version->get<std::string>();
  const auto sv = SemVer::parse(r.version);
  if (!sv) {
    error = "the version \"" + r.version + "\" is not a semantic version";
    return std::nullopt;
  }
  r.semver = *sv;
  if (const auto notes = doc.find("notes"); notes != doc.end() && notes->is_string()) r.notes = notes->get<std::string>();
  if (const auto date = doc.find("pub_date"); date != doc.end() && date->is_string()) r.pub_date = date->get<std::string>();
  const auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) {
    error = "no platforms";
    return std::nullopt;
  }
  r.raw = std::move(doc);
  return r;
}

std::optional<Artifact> artifact_for(const Release& release, const std::string& platform, std::string& error) {
  const auto& platforms = release.raw.at("platforms");
  const auto entry = platforms.find(platform);
  if (entry == platforms.end() || !entry->is_object()) {
    error = "no artifact for " + platform;
    return std::nullopt;
  }
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
    error = "the artifact for " + platform + " lacks its url or signature";
    return std::nullopt;
  }
  const auto text = minisign::base64_decode(signature->get<std::string>());
  if (!text) {
    error = "the signature for " + platform + " is not base64";
    return std::nullopt;
  }
  return Artifact{url->get<std::string>(), *text};
}

}  // namespace sw::fw
