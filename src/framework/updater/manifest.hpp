// The update manifest:
//   {"version": "2.9.3", "notes": "...", "pub_date": "2026-12-01T08:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>"}}}
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"
#include "framework/updater/semver.hpp"

namespace sw::fw {

// Its implicit move is noexcept; the check takes the one of nlohmann::json for throwing.
struct Release {        // NOLINT(bugprone-exception-escape)
  std::string version;  // as the manifest writes it
  SemVer semver;
  std::string notes;
  std::string pub_date;
  nlohmann::json raw;
};

struct Artifact {
  std::string url;
  std::string signature;  // the text of the minisign signature file
};

// The release a manifest describes; nothing, with the reason in error, when it is not one.
Result<Release> parse_release(const std::string& body);

// The artifact a release names for the platform, with its signature decoded.
Result<Artifact> artifact_for(const Release& release, const std::string& platform);

}  // namespace sw::fw
