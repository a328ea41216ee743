/*
 * Scripts one route for each kind of provider answer, good, malformed, slow or broken off, when
 * the fake is constructed. The good ones wrap the same REPORT text through chat_answer, so tests
 * can compare how different deliveries of one report are handled.
 */
#include "support/ai_fake.hpp"

#include <nlohmann/json.hpp>

namespace sw::test {

std::string chat_answer(const std::string& content) {
  const nlohmann::json body = {
      {"id", "chatcmpl-test"},
      {"object", "chat.completion"},
      {"choices",
       {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}},
  };
  // The doubled braces around the choice make "choices" an array holding one object, which is the
  // shape a client indexes with 0.
  return body.dump();
}

AiFake::AiFake(std::optional<TlsIdentity> tls, std::chrono::milliseconds stall, std::chrono::milliseconds drip_interval)
    : RouteServer(std::move(tls)) {
  const std::string json_type = "application/json";
  // The report sits inside a Markdown code fence, so the content is not JSON until the fence is
  // stripped.
  answer_with("/fenced", std::string("```json\n") + REPORT + "\n```");
  answer_with("/bare", REPORT);
  route("/405", Reply{405, "<html><body>Method Not Allowed</body></html>", "text/html"});
  route("/404", Reply{404, "{\"error\":\"not found\"}", json_type});
  route("/500", Reply{500, "{\"error\":\"internal\"}", json_type});
  route("/html", Reply{200, "<!DOCTYPE html><html><body>DeepSeek Platform</body></html>", "text/html"});
  route("/no-choices", Reply{200, "{\"id\":\"x\",\"choices\":[]}", json_type});
  answer_with("/not-json", "好的，以下是本周的周报：本周完成了接口联调。");
  Reply stalled{200, chat_answer(REPORT), json_type};
  stalled.cut_after = 10;
  stalled.stall = stall;
  route("/stall", stalled);
  // Uses delay where /stall uses cut_after and stall, so here the wait comes before the head.
  Reply silent{200, chat_answer(REPORT), json_type};
  silent.delay = stall;
  route("/stall-head", silent);
  Reply drip{200, chat_answer(REPORT), json_type};
  drip.drip_chunks = 5;
  drip.drip_interval = drip_interval;
  route("/drip", drip);
  const std::string whole = chat_answer(REPORT);
  Reply cut{200, whole, json_type};
  // Half of the serialized size leaves the JSON object unclosed, so the received part cannot parse
  // as a whole answer.
  cut.cut_after = whole.size() / 2;
  route("/cut", cut);
}

}  // namespace sw::test
