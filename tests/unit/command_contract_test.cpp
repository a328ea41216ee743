// The shell's command table against the one description of the application
// commands (src/lib/commands.json), from which the page's command map is
// generated: a command, an argument key or an answer key that the shell alone
// renames fails here, through the real dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "lib/dispatch.hpp"
#include "support/ai_fake.hpp"
#include "support/content_fake.hpp"
#include "support/shell.hpp"

namespace {

using nlohmann::ordered_json;
using sw::fw::json;
using sw::test::ScopedEnv;
using sw::test::ShellApp;

const ordered_json& description() {
  static const ordered_json d = [] {
    const char* root = std::getenv("SW_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/src/lib/commands.json");
    return ordered_json::parse(in, nullptr, false);
  }();
  return d;
}

const ordered_json& types() { return description()["types"]; }

// Whether the value is of the described type: "string", "boolean", "number", "null", a
// named type, "<type>[]", true or false, a list of alternatives, or an object
// of exactly its keys.
bool matches(const ordered_json& type, const json& value) {
  if (type.is_boolean()) return value.is_boolean() && value.get<bool>() == type.get<bool>();
  if (type.is_array())
    return std::any_of(type.begin(), type.end(), [&](const ordered_json& t) { return matches(t, value); });
  if (type.is_object()) {
    if (!value.is_object() || value.size() != type.size()) return false;
    return std::all_of(type.items().begin(), type.items().end(), [&](const auto& key) {
      return value.contains(key.key()) && matches(key.value(), value[key.key()]);
    });
  }
  const std::string name = type.get<std::string>();
  if (name.ends_with("[]")) {
    const ordered_json item = name.substr(0, name.size() - 2);
    return value.is_array() && std::all_of(value.begin(), value.end(), [&](const json& v) { return matches(item, v); });
  }
  if (types().contains(name)) return matches(types()[name], value);
  if (name == "string") return value.is_string();
  if (name == "boolean") return value.is_boolean();
  if (name == "number") return value.is_number();
  if (name == "null") return value.is_null();
  ADD_FAILURE() << "the description names no type " << name;
  return false;
}

// The answer's alternatives, each of which some call must give.
std::vector<ordered_json> alternatives(ordered_json type) {
  while (type.is_string() && types().contains(type.get<std::string>())) type = types()[type.get<std::string>()];
  if (type.is_array()) return {type.begin(), type.end()};
  return {type};
}

TEST(CommandContract, TheTableServesTheDescribedCommands) {
  ASSERT_TRUE(description().is_object()) << "src/lib/commands.json is missing or not JSON";
  std::set<std::string> described, served;
  for (const auto& c : description()["commands"].items()) described.insert(c.key());
  for (const auto& c : sw::command_table()) served.emplace(c.name);
  EXPECT_EQ(served, described);
}

// Each key is read in the described order: a call whose keys before it are
// good is refused for that key, and the body never runs.
TEST(CommandContract, ArgumentsAreReadByTheirDescribedKeysInOrder) {
  ShellApp shell;
  for (const auto& [name, command] : description()["commands"].items()) {
    json before = json::object();
    for (const auto& [key, type] : command["args"].items()) {
      SCOPED_TRACE(name + " " + key);
      const std::string prefix = "invalid args `" + key + "` for command `" + name + "`: ";
      if (type == "string") {
        EXPECT_EQ(shell->call(name, before).error, prefix + "command " + name + " missing required key " + key);
      } else {
        EXPECT_EQ(type, "string?");
      }
      json wrong = before;
      wrong[key] = 5;
      EXPECT_EQ(shell->call(name, wrong).error, prefix + "invalid type: integer `5`, expected a string");
      before[key] = "x";
    }
  }
  EXPECT_TRUE(shell->opened.empty());
}

// Every call with the described arguments is answered with a described shape,
// and between them the calls give every alternative of every answer.
TEST(CommandContract, EveryAnswerHasADescribedShapeAndEachShapeOccurs) {
  sw::test::LogCapture log;
  sw::test::TempDir roaming;
  ScopedEnv appdata("APPDATA", roaming.path().string());
  ScopedEnv app_name("SW_APP_NAME", "Scribwell");
  sw::test::ContentFake content;
  for (const char* act : {"get_version", "get_notice", "get_changelog", "get_message", "get_content"})
    content.answer(act, 200, "2.9.2");
  sw::test::AiFake ai;
  const std::string unwritable = (roaming.path() / "a-file").string();
  std::ofstream(unwritable) << "not a folder";

  struct Call {
    Call(std::string c, json a = json::object(), std::string base = "http://127.0.0.1:9/api", std::string s = {})
        : command(std::move(c)), args(std::move(a)), content_base(std::move(base)), settings(std::move(s)) {}
    std::string command;
    json args;
    std::string content_base;  // by default one nobody listens on
    std::string settings;      // APPDATA, when not the temporary folder
  };
  const std::vector<Call> calls = {
      {"get_app_version"},
      {"open_url", {{"url", "https://example.com/"}}},
      {"expand_floating"},
      {"collapse_floating"},
      {"hide_floating"},
      {"open_quick_entry"},
      {"submit_from_floating"},
      {"ai_summarize",
       {{"data", "{}"},
        {"template", "standard"},
        {"endpoint", ai.url("/bare")},
        {"apiKey", "sk-test"},
        {"model", "m"},
        {"systemPrompt", nullptr},
        {"userContent", "本周"}}},
      {"get_encrypted_ai_config"},
      {"set_encrypted_ai_config", {{"endpoint", "https://api.example.com/v1"}, {"apiKey", "sk-test"}, {"model", "m"}}},
      {"get_encrypted_ai_config"},
      {"delete_encrypted_ai_config"},
      {"set_encrypted_ai_config",
       {{"endpoint", "https://api.example.com/v1"}, {"apiKey", "sk-test"}, {"model", "m"}},
       "http://127.0.0.1:9/api",
       unwritable},
      {"set_sync_server", {{"url", "http://127.0.0.1:8080/"}}},
      {"set_sync_server", {{"url", nullptr}}},
      {"init_check"},
      {"init_check", json::object(), content.base()},
      {"get_changelog", {{"version", "2.9.2"}}},
      {"get_changelog", {{"version", "2.9.2"}}, content.base()},
      {"get_push_message"},
      {"get_push_message", json::object(), content.base()},
      {"check_content_update"},
      {"check_content_update", json::object(), content.base()},
      {"storage_status"},
      {"export_pdf", {{"html", "<p>周报</p>"}, {"fileName", "周报.pdf"}, {"pageSize", nullptr}}},
      {"export_png", {{"html", "<p>周报</p>"}, {"fileName", "周报.png"}, {"width", "1080"}}},
      {"prepare_exports"},
  };

  ShellApp shell;
  std::map<std::string, std::set<std::size_t>> given;  // command -> alternatives seen
  for (const auto& call : calls) {
    SCOPED_TRACE(call.command + " " + call.args.dump());
    ScopedEnv base("SW_CONTENT_BASE_URL", call.content_base);
    ScopedEnv settings("APPDATA", call.settings.empty() ? roaming.path().string() : call.settings);
    const auto answer = shell->call(call.command, call.args);
    ASSERT_TRUE(answer.ok) << answer.error;
    const ordered_json& described = description()["commands"][call.command]["answer"];
    EXPECT_TRUE(matches(described, answer.value)) << answer.value.dump() << " is not " << described.dump();
    const auto alts = alternatives(described);
    for (std::size_t i = 0; i < alts.size(); ++i)
      if (matches(alts[i], answer.value)) given[call.command].insert(i);
  }
  for (const auto& [name, command] : description()["commands"].items()) {
    const auto alts = alternatives(command["answer"]);
    for (std::size_t i = 0; i < alts.size(); ++i)
      EXPECT_TRUE(given[name].contains(i)) << "no call above gives " << name << "'s answer " << alts[i].dump();
  }
}

// Each refusal the page can meet, through the real dispatcher: it begins with a
// code that the description gives the command, and each described code occurs.
TEST(CommandContract, RefusalsBeginWithTheirDescribedCodes) {
  sw::test::LogCapture log;
  sw::test::TempDir roaming;
  ScopedEnv appdata("APPDATA", roaming.path().string());
  sw::test::AiFake ai;
  const std::string unwritable = (roaming.path() / "a-file").string();
  std::ofstream(unwritable) << "not a folder";
  const auto summarize = [&](const std::string& endpoint, const std::string& data = "{}") {
    return json{{"data", data}, {"template", "standard"}, {"endpoint", endpoint}, {"apiKey", "k"}, {"model", "m"}};
  };
  struct Call {
    std::string command;
    json args;
    std::string settings = {};  // APPDATA, when not the temporary folder
  };
  const std::vector<Call> calls = {
      {"ai_summarize", summarize(ai.url("/bare"), "{not json")},
      {"ai_summarize", summarize("http://127.0.0.1:9/api")},
      {"ai_summarize", summarize(ai.url("/405"))},
      {"ai_summarize", summarize(ai.url("/cut"))},
      {"ai_summarize", summarize(ai.url("/html"))},
      {"ai_summarize", summarize(ai.url("/no-choices"))},
      {"ai_summarize", summarize(ai.url("/not-json"))},
      {"set_sync_server", {{"url", "ws://127.0.0.1:3000"}}},
      {"set_sync_server", {{"url", "http://[::1]:3000"}}},
      {"set_sync_server", {{"url", "http://127.0.0.1:3000"}}, unwritable},
  };

  ShellApp shell;
  std::map<std::string, std::set<std::string>> given;  // command -> codes seen
  for (const auto& call : calls) {
    SCOPED_TRACE(call.command + " " + call.args.dump());
    ScopedEnv settings("APPDATA", call.settings.empty() ? roaming.path().string() : call.settings);
    const auto answer = shell->call(call.command, call.args);
    ASSERT_FALSE(answer.ok) << answer.value.dump();
    const std::string code = answer.error.substr(0, answer.error.find(": "));
    EXPECT_TRUE(description()["refusals"][call.command].contains(code)) << answer.error;
    given[call.command].insert(code);
  }
  for (const auto& [name, codes] : description()["refusals"].items()) {
    if (name.starts_with("plugin:")) continue;  // a plugin's tests give its refusals
    EXPECT_TRUE(description()["commands"].contains(name)) << name;
    for (const auto& [code, what] : codes.items())
      EXPECT_TRUE(given[name].contains(code)) << "no call above gives " << name << "'s refusal " << code;
  }
}

}  // namespace
