/*
 * Fills in an asset's Content-Type from its MIME type unless its headers already carry one.
 */
#include <strings.h>

#include "framework.hpp"

namespace sw::fw {

std::vector<std::pair<std::string, std::string>> response_headers(const AssetResponse& response) {
  auto headers = response.headers;
  bool typed = false;
  // Case is ignored, so "content-type" also prevents a duplicate.
  for (const auto& [name, value] : headers) typed = typed || ::strcasecmp(name.c_str(), "Content-Type") == 0;
  if (!typed && !response.mime.empty()) headers.emplace_back("Content-Type", response.mime);
  return headers;
}

}  // namespace sw::fw
