// Hostile bridge messages through the real dispatch path: the message's JSON text
// as a page posts it, read and routed as every backend does.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app_version.hpp"
#include "framework/json_text.hpp"
#include "lib/assets.hpp"
#include "lib/sync_origin.hpp"
#include "lib/dispatch.hpp"
#include "support/shell.hpp"

namespace {

using sw::fw::json;
using sw::test::LogCapture;
using sw::test::ScopedEnv;
using sw::test::ShellApp;
using sw::test::TempDir;

// Port 9 on this machine, where nothing is expected to listen, so a command that goes to the
// network fails locally and the test needs no outside service.
const std::string DEAD = "http://127.0.0.1:9/api";

// One row of the table below. Where text_key is empty, the tests plant their text under an extra
// key "x", which the command does not read.
struct Command {
  std::string name;
  json args;             // a good call
  std::string text_key;  // the first text argument; empty: none
};

// Built once, on the first call, and handed out by reference, so every loop sees the same rows. A
// command added to the dispatcher needs a row here, or the comparison of the two sets of names
// fails.
const std::vector<Command>& commands() {
  static const std::vector<Command> list = {
      {"get_app_version", json::object(), ""},
      {"open_url", {{"url", "https://example.com/a"}}, "url"},
      {"expand_floating", json::object(), ""},
      {"collapse_floating", json::object(), ""},
      {"hide_floating", json::object(), ""},
      {"open_quick_entry", json::object(), ""},
      {"submit_from_floating", json::object(), ""},
      {"ai_summarize",
       {{"data", "{}"}, {"template", "standard"}, {"endpoint", DEAD}, {"apiKey", "k"}, {"model", "m"}},
       "data"},
      {"get_encrypted_ai_config", json::object(), ""},
      {"set_encrypted_ai_config", {{"endpoint", "e"}, {"apiKey", "k"}, {"model", "m"}}, "endpoint"},
      {"delete_encrypted_ai_config", json::object(), ""},
      {"init_check", json::object(), ""},
      {"get_changelog", {{"version", "2.9.2"}}, "version"},
      {"get_push_message", json::object(), ""},
      {"check_content_update", json::object(), ""},
      {"set_sync_server", {{"url", "http://127.0.0.1:3000"}}, "url"},
      {"storage_status", json::object(), ""},
      {"export_pdf", {{"html", "<p>x</p>"}, {"fileName", "周报.pdf"}}, "html"},
      {"export_png", {{"html", "<p>x</p>"}, {"fileName", "周报.png"}, {"width", "1080"}}, "html"},
      {"prepare_exports", json::object(), ""},
  };
  return list;
}

// Only the command name is quoted and escaped; args_text goes in as it stands. That lets a caller
// send arguments no json value could produce, such as an over-deep list: "a" with "[1,2]" gives
// {"kind":"invoke","cmd":"a","args":[1,2]}.
std::string message(const std::string& command, const std::string& args_text) {
  return R"({"kind":"invoke","cmd":)" + json(command).dump() + R"(,"args":)" + args_text + "}";
}

// The order of the members matters: roaming_ must exist before appdata_ takes its path, and shell_
// comes last so that it starts with both variables set and goes first at the end.
class HostileMessages : public ::testing::Test {
 protected:
  // The admitted sync server is held outside the shell object, so it would outlive the fixture and
  // reach the next test in this process.
  void TearDown() override { sw::admit_sync_server(std::nullopt); }

  // The answer to a message, after which a plain call must still be served.
  sw::fw::memory::RecordingResponder::Answer send(const std::string& text) {
    const auto a = shell_->message(text);
    const auto next = shell_->call("get_app_version");
    // The text is cut to 80 characters because one caller passes 64 MiB, which would otherwise be
    // printed on a failure.
    EXPECT_TRUE(next.ok && next.value == sw::APP_VERSION) << "the call after " << text.substr(0, 80);
    return a;
  }

  LogCapture log_;
  TempDir roaming_;
  ScopedEnv appdata_{"APPDATA", roaming_.path().string()};
  ScopedEnv base_{"SW_CONTENT_BASE_URL", DEAD};
  ShellApp shell_;
};

// Sends every command five messages: too deep, too large, with a lone surrogate, with a list for
// arguments, and under an unknown name. All go to one shell, so damage done by one message shows
// in the calls after it.
TEST_F(HostileMessages, EveryCommandAnswersEachWithItsErrorAndTheNextCallWorks) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // 64u << 20 is 67,108,864 bytes, four times the 16 MiB that the bridge accepts.
  const std::string huge(64u << 20, 'a');
  std::string text;
  text.reserve(huge.size() + 4096);  // one buffer for every command's copy
  // Each command of the table has its well-formed arguments here.
  std::set<std::string> table, here;
  for (const auto& c : sw::command_table()) table.emplace(c.name);
  for (const auto& c : commands()) here.insert(c.name);
  // Fatal, because the loop below walks only commands(): a command missing there would go untested
  // without a sign.
  ASSERT_EQ(here, table);

  // Paired with GetCapturedStderr after the loop. The loop uses only EXPECT, as an ASSERT would
  // return early and leave the capture open.
  testing::internal::CaptureStderr();
  for (const auto& c : commands()) {
    SCOPED_TRACE(c.name);

    // Nested 100,000 deep (about 200 KB): refused before it becomes a value.
    EXPECT_EQ(send(message(c.name, R"({"x":)" + deep + "}")).error, "malformed bridge message");

    // A 64 MiB argument: refused before it is read.
    json big = c.args;
    // The empty string marks the place for the huge text. No other argument in the table is empty,
    // so the first pair of quotes found in the message is this one.
    big[c.text_key.empty() ? "x" : c.text_key] = "";
    const std::string small = message(c.name, big.dump());
    // The + 1 steps past the opening quote, so the text splits as ...:" and "...; the huge text
    // goes between the two halves without being copied into a json value first.
    const auto at = small.find(R"("")") + 1;
    text.assign(small, 0, at);
    text.append(huge).append(small, at);
    EXPECT_EQ(send(text).error, "bridge message too large (more than 16 MiB)");

    // A lone surrogate in a text argument is read as U+FFFD; the command runs.
    json lone = c.args;
    const std::string key = c.text_key.empty() ? "x" : c.text_key;
    // The @ is a placeholder for the escape. It is swapped in the finished text, since dump()
    // would escape the backslash and the page's lone surrogate would never be sent.
    lone[key] = (c.text_key.empty() ? std::string() : c.args[key].get<std::string>()) + "@";
    std::string with_surrogate = message(c.name, lone.dump());
    with_surrogate.replace(with_surrogate.find('@'), 1, R"(\ud83d)");
    const auto a = send(with_surrogate);
    // Only the parse refusal is ruled out. The command may still fail for its own reasons, as
    // ai_summarize does with an endpoint nobody answers.
    EXPECT_NE(a.error, "malformed bridge message");
    if (c.name == "open_url") {
      // EF BF BD is U+FFFD in UTF-8, so the repaired text reached the command itself.
      EXPECT_EQ(shell_->opened.back(), "https://example.com/a\xEF\xBF\xBD");
    }

    // Arguments that are not an object: a command with text arguments misses its first one.
    const auto list = send(message(c.name, "[1,2]"));
    if (c.text_key.empty()) {
      EXPECT_TRUE(list.ok) << list.error;
    } else if (c.name != "set_sync_server") {  // its one argument is optional
      EXPECT_EQ(list.error, "invalid args `" + c.text_key + "` for command `" + c.name + "`: command " + c.name +
                                " missing required key " + c.text_key);
    }

    // A name the table does not hold.
    EXPECT_EQ(send(message(c.name + "!", c.args.dump())).error, "Command " + c.name + "! not found");
  }
  // Ends the capture; the text is dropped, as no expectation rests on it.
  testing::internal::GetCapturedStderr();
}

TEST_F(HostileMessages, MessagesThatAreNoInvocation) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The last two rows are well-formed but nested past the reader's 512 levels, in an exit code and
  // in an event payload, so the limit holds for every kind of message and not just for application
  // commands.
  const Case cases[] = {
      {"", "malformed bridge message"},
      {"not json", "malformed bridge message"},
      {"[]", "malformed bridge message"},
      {R"({"kind":5})", "malformed bridge message"},
      {R"({"kind":"nothing"})", "unknown bridge message nothing"},
      {R"({"kind":"exit","code":)" + std::string(2000, '[') + std::string(2000, ']') + "}", "malformed bridge message"},
      {R"({"kind":"invoke","cmd":"plugin:event|emit","args":{"event":"e","payload":)" + std::string(600, '[') +
           std::string(600, ']') + "}}",
       "malformed bridge message"},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.text).error, c.error) << c.text.substr(0, 60);
  // Still unset, so the over-deep exit message was refused before it could end the program.
  EXPECT_FALSE(shell_->exit_code);
}

// A refused exit must come back as an ordinary error with the shell's own words, and must not
// spoil a later exit: once exit_error is cleared, code 3 arrives.
TEST_F(HostileMessages, AnExitThatCannotHappenReachesThePage) {
  shell_->exit_error = "the program cannot end now";
  const auto refused = shell_->message(R"({"kind":"exit","code":0})");
  EXPECT_EQ(refused.error, "the program cannot end now");
  shell_->exit_error.reset();
  EXPECT_TRUE(shell_->message(R"({"kind":"exit","code":3})").ok);
  EXPECT_EQ(shell_->exit_code, 3);
}

// The repair works on JSON text before it is parsed, so it has to tell real escapes from text that
// merely looks like them.
TEST(LoneSurrogates, OnlyUnpairedEscapesAreReplaced) {
  struct Case {
    std::string in, out;
    bool parses = true;  // what is not an escape is left for the reader to refuse
  };
  const Case cases[] = {
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},  // a pair stays
      {R"(["\ud83d"])", R"(["\ufffd"])"},
      {R"(["\ude00x"])", R"(["\ufffdx"])"},
      {R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
      {R"(["\\ud83d"])", R"(["\\ud83d"])"},  // an escaped backslash, then text
      {R"(["\u00e9\n"])", R"(["\u00e9\n"])"},
      {R"(["\ud8"])", R"(["\ud8"])", false},
      {R"(["\u-d83"])", R"(["\u-d83"])", false},
      {R"(["\u+d83"])", R"(["\u+d83"])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sw::fw::repair_lone_surrogates(c.in), c.out) << c.in;
    EXPECT_EQ(sw::fw::parse_json(sw::fw::repair_lone_surrogates(c.in)).ok(), c.parses) << c.in;
  }
}

TEST(ParseJson, DepthLimitAndTheReadersOwnMessage) {
  // The limit is inclusive: 512 levels parse and 513 do not.
  EXPECT_TRUE(sw::fw::parse_json(std::string(512, '[') + std::string(512, ']')).ok());
  const auto deep = sw::fw::parse_json(std::string(513, '[') + std::string(513, ']'));
  EXPECT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message, "nested deeper than 512 levels");
  std::string objects;
  // A million bytes of objects that are never closed. The answer names the depth and not the
  // missing end, so the limit acts while the text is being read.
  for (int i = 0; i < 200000; ++i) objects += R"({"m":)";
  const auto deep_objects = sw::fw::parse_json(objects);
  EXPECT_EQ(deep_objects.error().message, "nested deeper than 512 levels");
  const auto bad = sw::fw::parse_json("{\"a\":");
  EXPECT_FALSE(bad.ok());
  // Only this fragment is compared, because the rest of the wording belongs to the JSON library.
  EXPECT_NE(bad.error().message.find("parse error"), std::string::npos) << bad.error().message;
}

}  // namespace
