// The bridge messages of the pages, read and served the same way by every backend.
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "framework.hpp"
#include "json_text.hpp"

namespace sw::fw {

namespace {

// The code unit of a "\uXXXX" escape at i, or -1.
long escape_at(std::string_view s, std::size_t i) {
  // The length is checked first because repair_lone_surrogates also asks about i + 6, which may
  // lie at or past the end.
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  unsigned v = 0;
  const char* end = s.data() + i + 6;
  const auto [ptr, ec] = std::from_chars(s.data() + i + 2, end, v, 16);
  return ec == std::errc{} && ptr == end ? static_cast<long>(v) : -1;
}

// The two halves of a UTF-16 pair. The -1 of escape_at lies in neither range, so its result can be
// tested directly.
bool high(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Anything but an integer that fits an int gives 0, even 3.0, which the parser stores as a
// floating-point number.
int exit_code_of(const json& v) {
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) return static_cast<int>(n);
  }
  return 0;
}

}  // namespace

std::string repair_lone_surrogates(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i++];
      continue;
    }
    const long unit = escape_at(s, i);
    if (unit < 0) {  // another escape: keep both characters, so that "\\u..." stays text
      out.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    if (high(unit) && low(escape_at(s, i + 6))) {
      out.append(s.substr(i, 12));
      i += 12;
    } else if (high(unit) || low(unit)) {
      out += "\\ufffd";
      i += 6;
    } else {
      out.append(s.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

void serve_bridge_message(App& app, Builder& builder, std::string_view text, const Caller& caller,
                          const std::shared_ptr<Responder>& responder, const DragStarter& drag) {
  // Checked before the repair, which copies the text, and before parsing. The shift by 20 turns
  // bytes into MiB for the message.
  if (text.size() > MAX_BRIDGE_MESSAGE) {
    responder->reject("bridge message too large (more than " + std::to_string(MAX_BRIDGE_MESSAGE >> 20) + " MiB)");
    return;
  }
  auto parsed = parse_json(repair_lone_surrogates(text));
  // The order matters: value() throws on anything but an object. A missing kind yields null, which
  // is no string and is rejected as well.
  if (!parsed || !parsed->is_object() || !parsed->value("kind", json()).is_string()) {
    responder->reject("malformed bridge message");
    return;
  }
  json& message = *parsed;
  const std::string kind = message["kind"];

  if (kind == "invoke") {
    Invocation call;
    // A cmd that is missing or not a text leaves the command empty, and route_invocation decides
    // on the answer.
    if (const auto cmd = message.find("cmd"); cmd != message.end() && cmd->is_string()) call.command = *cmd;
    // bytes takes precedence: when a message has both, args is ignored.
    if (const auto bytes = message.find("bytes"); bytes != message.end()) {
      call.bytes_payload = true;
      call.args = std::move(*bytes);
    } else if (const auto args = message.find("args"); args != message.end()) {
      call.args = std::move(*args);
    }
    // Labels and origin are taken from the caller and not from the message, so a page cannot pass
    // itself off as another window.
    call.window_label = caller.window_label;
    call.webview_label = caller.window_label;
    call.origin = caller.origin;
    call.local_origin = caller.local_origin;
    call.responder = responder;
    route_invocation(app, builder, call);
    return;
  }
  // The kinds below act on the program or window itself. An invoke has left before this point
  // because route_invocation makes its own origin checks.
  if (!caller.local_origin) {
    responder->reject(kind + " not allowed on this origin");
    return;
  }
  // Without the process facility an exit message falls through to the rejection at the end, like
  // any unknown kind.
  if (kind == "exit" && builder.has_process_facility()) {
    // The page hears of a refused exit and can close its window instead.
    responder->complete(app.exit(exit_code_of(message.value("code", json(0)))));
    return;
  }
  if (kind == "drag") {
    const json x = message.value("x", json()), y = message.value("y", json());
    std::optional<std::pair<double, double>> from;
    // The position counts only when both coordinates are numbers; otherwise the drag is started
    // without one.
    if (x.is_number() && y.is_number()) from = std::pair{x.get<double>(), y.get<double>()};
    responder->complete(drag ? drag(from) : Status(Error{"this window cannot be dragged"}));
    return;
  }
  responder->reject("unknown bridge message " + kind);
}

}  // namespace sw::fw
