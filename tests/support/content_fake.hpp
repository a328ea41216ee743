// A loopback content service: answers each "act" of its query as scripted.
#pragma once

#include <string>

#include "support/tls_fake.hpp"

namespace sw::test {

class ContentFake : public RouteServer {
 public:
  // The base address the shell appends its "?act=..." queries to.
  std::string base() const { return url("/api/content.php"); }
  void answer(const std::string& act, int status, const std::string& body,
              std::chrono::milliseconds delay = std::chrono::milliseconds(0), std::function<void()> hold = {}) {
    Reply r{status, body};
    r.delay = delay;
    r.hold = std::move(hold);
    route("act=" + act, r);
  }
};

}  // namespace sw::test
