/*
 * Sends commands by name through a ShellApp, as a page would, and checks the answer: ok with a
 * JSON value, or a rejection with its text. call gives back the finished answer, while invoke
 * returns a pending one that network commands fill in once pump_until has run the main loop. The
 * caller's braces hold the window label, whether the page is the app's own, and whether the
 * payload came as bytes. Network commands are pointed at DEAD or at AiFake. Side effects are read
 * from the shell's opened list and from LogCapture.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <type_traits>

#include "lib/commands.hpp"
#include "lib/dispatch.hpp"
#include "support/ai_fake.hpp"
#include "support/shell.hpp"

namespace {

using sw::fw::json;
using sw::test::LogCapture;
using sw::test::ScopedEnv;
using sw::test::ShellApp;

// A loopback port nobody listens on, so that network bodies fail at once.
const std::string DEAD = "http://127.0.0.1:9/api";

TEST(Dispatch, AppVersionFromEitherWindow) {
  ShellApp shell;
  for (const std::string window : {"main", "floating"}) {
    // The third argument names the calling window; the two flags that may follow keep their
    // defaults here.
    const auto a = shell->call("get_app_version", json::object(), {window});
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, sw::APP_VERSION);
  }
  EXPECT_EQ(sw::get_app_version(), shell->context().version);
}

// Lookup neither folds case nor trims, and the rejection quotes the name unchanged. An empty name
// therefore leaves two spaces in a row, as in "Command  not found".
TEST(Dispatch, NamesMatchExactly) {
  ShellApp shell;
  for (const std::string name : {"Get_App_Version", "get_app_version ", "", "plugin_x", "open-url"}) {
    const auto a = shell->call(name);
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.error, "Command " + name + " not found");
  }
}

TEST(Dispatch, ArgumentErrors) {
  ShellApp shell;
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  // A missing key and a value of the wrong type get different texts, and both name the key in the
  // page's spelling, such as apiKey. The optional systemPrompt and userContent may be left out, as
  // the userContent row leaves out systemPrompt, but a 1.5 or a 7 in them is still rejected.
  // Numbers and booleans are quoted in the text; a sequence, a map or null is named by its kind
  // alone.
  const Case cases[] = {
      {"open_url", json::object(),
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url",
       {{"url", 5}},
       "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
      {"open_url",
       {{"url", nullptr}},
       "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
      {"open_url",
       {{"url", true}},
       "invalid args `url` for command `open_url`: invalid type: boolean `true`, expected a string"},
      {"open_url",
       {{"url", json::array()}},
       "invalid args `url` for command `open_url`: invalid type: sequence, expected a string"},
      {"open_url",
       {{"url", {{"a", 1}}}},
       "invalid args `url` for command `open_url`: invalid type: map, expected a string"},
      {"ai_summarize", json::object(),
       "invalid args `data` for command `ai_summarize`: command ai_summarize missing required key data"},
      {"ai_summarize",
       {{"data", "{}"},
        {"template", "brief"},
        {"endpoint", DEAD},
        {"apiKey", "k"},
        {"model", "m"},
        {"systemPrompt", 1.5}},
       "invalid args `systemPrompt` for command `ai_summarize`: invalid type: floating point `1.5`, expected a string"},
      {"ai_summarize",
       {{"data", "{}"}, {"template", "brief"}, {"endpoint", DEAD}, {"apiKey", "k"}, {"model", "m"}, {"userContent", 7}},
       "invalid args `userContent` for command `ai_summarize`: invalid type: integer `7`, expected a string"},
      {"set_encrypted_ai_config",
       {{"endpoint", "e"}, {"model", "m"}},
       "invalid args `apiKey` for command `set_encrypted_ai_config`: command set_encrypted_ai_config missing required "
       "key apiKey"},
      {"get_changelog",
       {{"v", "2.9.2"}},
       "invalid args `version` for command `get_changelog`: command get_changelog missing required key version"},
  };
  for (const auto& c : cases) {
    const auto a = shell->call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.command << " " << c.args.dump();
    EXPECT_EQ(a.error, c.error);
  }
  // Several rows call open_url, so this shows that a rejected argument stops the command before it
  // gets to the opener.
  EXPECT_TRUE(shell->opened.empty());
}

TEST(Dispatch, BytesPayloadFailsTheFirstKeyOnly) {
  ShellApp shell;
  // The braces say: window main, the app's own page, bytes payload. ai_summarize requires several
  // keys, yet the answer names data alone.
  const auto a = shell->call("ai_summarize", json::object(), {"main", true, true});
  EXPECT_EQ(a.error,
            "invalid args `data` for command `ai_summarize`: command ai_summarize expected a value for key data but "
            "the IPC call used a bytes payload");
  // A command without JSON arguments never rejects.
  const auto v = shell->call("get_app_version", json::object(), {"main", true, true});
  EXPECT_TRUE(v.ok);
}

// An address the command will not open is still answered ok with null, so the page cannot tell it
// from success; the log line is what remains.
TEST(Dispatch, OpenUrlHandsOnlyWebAddressesToTheOpener) {
  LogCapture log;
  ShellApp shell;
  // Keys the command does not know, like extra, are ignored.
  const auto a = shell->call("open_url", {{"url", "https://example.com/privacy.html"}, {"extra", 1}});
  EXPECT_TRUE(a.ok);
  EXPECT_TRUE(a.value.is_null());
  // The scheme is matched without regard to case, and the address goes to the opener as it was
  // written.
  EXPECT_TRUE(shell->call("open_url", {{"url", "HTTP://example.com"}}).ok);
  EXPECT_EQ(shell->opened, (std::vector<std::string>{"https://example.com/privacy.html", "HTTP://example.com"}));

  // Other schemes, a plain path, a scheme with no host, an empty text and a leading space are all
  // refused. The space is not trimmed away first.
  for (const std::string bad :
       {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "https://", "", " https://example.com"}) {
    const auto r = shell->call("open_url", {{"url", bad}});
    EXPECT_TRUE(r.ok) << bad;
    EXPECT_TRUE(r.value.is_null());
  }
  // The two addresses opened above are still the whole list, and the six refused ones add one log
  // line each.
  EXPECT_EQ(shell->opened.size(), 2u);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 6u);
  for (const auto& l : lines) EXPECT_TRUE(l.starts_with("open_url failed: ")) << l;
}

TEST(Dispatch, OpenerFailureIsLoggedAndAnsweredWithNull) {
  LogCapture log;
  ShellApp shell;
  // Lets the opener itself fail on an address that has passed the check. The page gets the same
  // null as on success, and the opener's own text lands in the log.
  shell->open_external_error = "no handler for this address";
  const auto a = shell->call("open_url", {{"url", "https://example.com"}});
  EXPECT_TRUE(a.ok);
  EXPECT_TRUE(a.value.is_null());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"open_url failed: no handler for this address"}));
}

// A command that finds its window gone carries on without it rather than rejecting. An unknown key
// does no harm here either.
TEST(Dispatch, WindowCommandsAnswerNullAlsoWithoutTheirWindows) {
  ShellApp shell;
  shell->remove_window("floating");
  shell->remove_window("main");
  for (const std::string c :
       {"expand_floating", "collapse_floating", "hide_floating", "open_quick_entry", "submit_from_floating"}) {
    const auto a = shell->call(c, {{"ignored", 1}});
    EXPECT_TRUE(a.ok) << c;
    EXPECT_TRUE(a.value.is_null()) << c;
  }
}

TEST(Dispatch, NetworkCommandsAnswerLaterOnTheMainThread) {
  LogCapture log;
  ScopedEnv base("SW_CONTENT_BASE_URL", DEAD);
  ScopedEnv name("SW_APP_NAME", "test");
  ShellApp shell;
  // Wherever the network body runs, its answer must be delivered on the thread that pumps the
  // loop, which is this one.
  const auto main_thread = std::this_thread::get_id();
  struct Case {
    std::string command;
    json args;
  };
  const Case cases[] = {
      {"init_check", json::object()},
      {"get_changelog", {{"version", "2.9.2"}}},
      {"get_push_message", json::object()},
      {"check_content_update", json::object()},
  };
  // Collects the deferred commands from the table itself, in table order, so a newly added one
  // fails here until it is listed. ai_summarize is left out because a failed request rejects
  // there; the next test covers it.
  std::vector<std::string> later;
  for (const auto& command : sw::command_table())
    if (command.answers_later && command.name != "ai_summarize") later.emplace_back(command.name);
  EXPECT_EQ(later,
            (std::vector<std::string>{"init_check", "get_changelog", "get_push_message", "check_content_update"}));
  for (const auto& c : cases) {
    auto pending = shell->invoke(c.command, c.args);
    // Nothing has pumped the loop since invoke, so an answer already present would mean that the
    // command ran in place and held up the main thread.
    EXPECT_FALSE(pending->answered()) << c.command << ": answered in place";
    // This must be an ASSERT: after a timeout there would be no answer to dereference below.
    ASSERT_TRUE(shell->pump_until([&] { return pending->answered(); }, std::chrono::seconds(30))) << c.command;
    const auto a = *pending->answer();
    EXPECT_EQ(a.thread, main_thread) << c.command;
    EXPECT_TRUE(a.ok) << c.command << ": " << a.error;  // these never fail toward the page
    EXPECT_TRUE(a.value.is_object()) << c.command;
    EXPECT_EQ(pending->attempts(), 1);
  }
  // With the content server out of reach, init_check still tells the current version, the two
  // lookups say found is false, and check_content_update says ok is false.
  const auto status = shell->call("init_check");
  EXPECT_EQ(status.value.at("current_version"), sw::APP_VERSION);
  EXPECT_EQ(shell->call("get_changelog", {{"version", "2.9.2"}}).value, json({{"found", false}}));
  EXPECT_EQ(shell->call("get_push_message").value, json({{"found", false}}));
  EXPECT_EQ(shell->call("check_content_update").value.at("ok"), false);
}

TEST(Dispatch, AiSummarizeFailureRejectsWithItsText) {
  ShellApp shell;
  // A null systemPrompt counts as absent: the call gets past its arguments and fails at the
  // request. Unlike the network commands above, this one rejects.
  auto pending = shell->invoke("ai_summarize", {{"data", "{}"},
                                                {"template", "standard"},
                                                {"endpoint", DEAD},
                                                {"apiKey", "k"},
                                                {"model", "m"},
                                                {"systemPrompt", nullptr}});
  EXPECT_FALSE(pending->answered());
  ASSERT_TRUE(shell->pump_until([&] { return pending->answered(); }, std::chrono::seconds(30)));
  const auto a = *pending->answer();
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.error.starts_with("request_failed: AI API 请求失败: ")) << a.error;
}

// Texts in a row could change places unseen; only a list by name builds them.
static_assert(!std::is_constructible_v<sw::AiConfigArgs, std::string, std::string, std::string>);
// Seven strings match the seven keys of ai_summarize. Since C++20 a plain struct of strings counts
// as constructible from such a list in parentheses, so turning SummarizeArgs into one would stop
// the build here.
static_assert(!std::is_constructible_v<sw::SummarizeArgs, std::string, std::string, std::string, std::string,
                                       std::string, std::string, std::string>);

// Every key holds a text of its own, so a key read into another's place shows.
TEST(Dispatch, EachArgumentReachesItsOwnPlace) {
  LogCapture log;
  sw::test::TempDir roaming;
  // APPDATA is the first choice for the settings folder, so this steers it into the temporary one.
  // roaming is declared earlier and therefore outlives the setting.
  ScopedEnv appdata("APPDATA", roaming.path().string());
  sw::test::AiFake ai;
  ShellApp shell;

  const auto saved = shell->call("set_encrypted_ai_config", {{"endpoint", "E"}, {"apiKey", "K"}, {"model", "M"}});
  ASSERT_TRUE(saved.ok) << saved.error;
  // The page sends apiKey but reads back api_key, together with a found flag it did not send.
  EXPECT_EQ(shell->call("get_encrypted_ai_config").value,
            json({{"api_key", "K"}, {"endpoint", "E"}, {"found", true}, {"model", "M"}}));

  const auto report = shell->call("ai_summarize", {{"data", "{}"},
                                                   {"template", "project"},
                                                   {"endpoint", ai.url("/bare")},
                                                   {"apiKey", "KEY"},
                                                   {"model", "MODEL"},
                                                   {"systemPrompt", "SYSTEM"},
                                                   {"userContent", "USER"}});
  ASSERT_TRUE(report.ok) << report.error;
  // The report is a string that itself holds JSON, hence the second parse.
  EXPECT_EQ(json::parse(report.value.get<std::string>())["template"], "project");
  const auto requests = ai.requests();
  // Guards requests[0] below, and shows that one call made one request.
  ASSERT_EQ(requests.size(), 1u);
  const json body = json::parse(requests[0].body);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer KEY");
  EXPECT_EQ(body["model"], "MODEL");
  EXPECT_EQ(body["max_tokens"], 4096);
  EXPECT_EQ(body["messages"][0]["content"], "SYSTEM");
  // userContent leads the user message and a blank line parts it from what follows, so just the
  // start is compared.
  EXPECT_TRUE(body["messages"][1]["content"].get<std::string>().starts_with("USER\n\n")) << body.dump();
}

TEST(Dispatch, EveryCommandAnswersBadArgumentsExactlyOnce) {
  LogCapture log;
  sw::test::TempDir roaming;
  ScopedEnv appdata("APPDATA", roaming.path().string());
  ScopedEnv base("SW_CONTENT_BASE_URL", DEAD);
  ShellApp shell;
  // Four payloads that are no object at all, then an object whose known keys hold the wrong types.
  // Each is sent as JSON and as bytes, which makes ten calls per command.
  const json bad[] = {json::array({1, 2}), json("text"), json(nullptr), json(42),
                      json({{"url", {{"x", 1}}}, {"data", 1}, {"endpoint", false}, {"version", json::array()}})};
  // expand_floating is among the commands called and writes to stderr; capturing keeps its lines
  // out of the test output.
  testing::internal::CaptureStderr();
  std::set<std::string> seen;
  for (const auto& command : sw::command_table()) {
    const std::string c(command.name);
    EXPECT_TRUE(seen.insert(c).second) << c << " is in the table twice";
    for (const auto& args : bad) {
      for (const bool bytes : {false, true}) {
        auto r = shell->invoke(c, args, {"floating", true, bytes});
        ASSERT_TRUE(shell->pump_until([&] { return r->answered(); }, std::chrono::seconds(30))) << c;
        // Whether the answer is ok is left open, since a command without arguments may succeed.
        // What counts is a single attempt to answer, with no second one after an error.
        EXPECT_EQ(r->attempts(), 1) << c << " " << args.dump();
      }
    }
  }
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(shell->opened.empty());
}

TEST(Dispatch, PagesOfOtherOriginsReachNothing) {
  ShellApp shell;
  // false marks the page as not the app's own. The same command succeeds from main with the
  // default flags, so the origin alone causes this rejection.
  const auto a = shell->call("get_app_version", json::object(), {"main", false});
  EXPECT_FALSE(a.ok);
  const auto b = shell->call("plugin:updater|check", json::object(), {"main", false});
  EXPECT_FALSE(b.ok);
  EXPECT_NE(b.error.find("plugin:updater|check"), std::string::npos);
}

}  // namespace
