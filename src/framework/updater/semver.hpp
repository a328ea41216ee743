// Semantic versions (major.minor.patch, pre-release, build) and their precedence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sw::fw {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers after "-"

  // Accepts an optional leading "v"; the build part after "+" is ignored.
  static std::optional<SemVer> parse(std::string_view text);
  // -1, 0 or 1 by semantic-version precedence.
  int compare(const SemVer& other) const;
};

}  // namespace sw::fw
