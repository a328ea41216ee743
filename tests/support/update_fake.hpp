// A loopback update server: the manifest at /latest.json and artifacts beside it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "support/minisign_test_keys.hpp"
#include "support/tls_fake.hpp"

namespace sw::test {

class UpdateFake : public RouteServer {
 public:
  std::string endpoint() const { return url("/latest.json"); }
  // Serves a manifest offering version with the artifact at path, signed as given.
  void offer(const std::string& version, const std::string& path, const std::string& signature_file,
             const std::string& platform);
  void manifest(int status, const std::string& body, const std::string& type = "application/json") {
    route("/latest.json", Reply{status, body, type});
  }
  void artifact(const std::string& path, const std::string& bytes) {
    route(path, Reply{200, bytes, "application/octet-stream"});
  }
};

inline void UpdateFake::offer(const std::string& version, const std::string& path, const std::string& signature_file,
                              const std::string& platform) {
  const nlohmann::json doc = {
      {"version", version},
      {"notes", "修复若干问题"},
      {"pub_date", "2026-12-01T08:00:00Z"},
      {"platforms", {{platform, {{"url", url(path)}, {"signature", base64(signature_file)}}}}},
  };
  manifest(200, doc.dump());
}

}  // namespace sw::test
