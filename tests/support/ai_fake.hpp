// A loopback chat-completion provider with the answers the AI request must handle.
#pragma once

#include <string>

#include "support/tls_fake.hpp"

namespace sw::test {

// The body of a chat-completion answer whose first choice says content.
std::string chat_answer(const std::string& content);

// Paths: /fenced, /bare (a report with modules), /405, /404, /500, /html,
// /no-choices, /not-json (a prose answer), /stall (the head, then silence for
// stall), /stall-head (no answer for stall), /drip (a good answer in pieces
// drip_interval apart), /cut (half the body, then the connection closes).
// Further answers can be added with route().
class AiFake : public RouteServer {
 public:
  explicit AiFake(std::optional<TlsIdentity> tls = std::nullopt,
                  std::chrono::milliseconds stall = std::chrono::milliseconds(2500),
                  std::chrono::milliseconds drip_interval = std::chrono::milliseconds(300));
  void answer_with(const std::string& path, const std::string& content) {
    route(path, Reply{200, chat_answer(content), "application/json"});
  }
  static constexpr const char* REPORT =
      "{\"modules\":{\"overview\":\"本周完成接口联调\",\"plans\":{\"priorities\":[\"上线\"],\"summary\":\"下周上线\"}}"
      "}";
};

}  // namespace sw::test
