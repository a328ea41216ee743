// The AI summary command against a loopback chat-completion provider.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "lib/ai_summarize.hpp"
#include "lib/ca_bundle.hpp"
#include "lib/commands.hpp"
#include "support/ai_fake.hpp"
#include "support/shell.hpp"

namespace {

using nlohmann::json;
using sw::test::AiFake;
using sw::test::failure;
using namespace std::chrono_literals;

// Runs the AI summary command against AiFake, a provider on the loopback address whose paths each
// give a different answer, delay or error status. The fixture points LOCALAPPDATA at a fresh
// temporary folder, so a test can read back the debug log its own calls wrote. A test typically
// picks or adds a route, sends a request through call(), and then compares the report or refusal,
// the requests the fake recorded and the log. Other tests check the prompt and excerpt helpers
// directly, pass their own limits or root certificates to sw::ai::summarize, or go through the
// shell bridge as the page does.
class AiSummarize : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template must be a writable string; after the call
    // it holds the real folder name.
    std::string templ = (std::filesystem::temp_directory_path() / "sw-ai-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    // The log is looked for under this folder, so the variable must be set before a test makes its
    // first call. The final 1 replaces a value inherited from the environment.
    setenv("LOCALAPPDATA", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    unsetenv("LOCALAPPDATA");
  }
  // A log file that doesn't exist reads as an empty string, because the iterator of a failed
  // stream equals the end iterator at once.
  std::string log_text() const {
    std::ifstream in(dir_ + "/Scribwell/debug.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Leaves system_prompt and user_content unset, so the command builds both messages from the
  // template and data. The key is fixed so that tests can search the log for it.
  static sw::fw::Result<std::string, sw::Refusal> call(const std::string& endpoint,
                                                       const std::string& tmpl = "standard",
                                                       const std::string& data = "{}") {
    return sw::ai_summarize({.data = data,
                             .template_id = tmpl,
                             .endpoint = endpoint,
                             .api_key = "sk-test-secret",
                             .model = "deepseek-chat"});
  }
  std::string dir_;
};

TEST_F(AiSummarize, AnswersOfTheProvider) {
  AiFake fake;
  struct Case {
    std::string path;
    std::string error;  // empty: success; a trailing '*' means "begins with"
    std::string code = {};
  };
  // Failures before a usable answer carry the request prefix and the request_failed code, apart
  // from 405, which has a message and code of its own. Failures in reading the answer get a code
  // for the stage that failed: the outer JSON, the missing content, the report inside it, or an
  // answer cut off.
  const std::vector<Case> cases = {
      {"/fenced", ""},
      {"/bare", ""},
      {"/405", sw::ai::METHOD_NOT_ALLOWED_MESSAGE, "method_not_allowed"},
      {"/404", "AI API 请求失败: " + fake.url("/404") + ": status code 404", "request_failed"},
      {"/500", "AI API 请求失败: AI 服务商那边出了故障，请稍后再试（" + fake.url("/500") + ": status code 500）",
       "request_failed"},
      {"/html", "AI API response parse error: Failed to read JSON: *", "answer_not_json"},
      {"/no-choices", "AI API response missing choices[0].message.content", "no_content"},
      {"/not-json", "AI response is not valid JSON: 好的，以下是本周的周报：本周完成了接口联调。", "report_not_json"},
      {"/cut", "AI API response parse error: AI 服务的答复不完整，请稍后再试（*", "answer_cut_off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Taken before the call and later truncated to whole milliseconds, so it is a lower bound for
    // generatedAt.
    const auto before = std::chrono::system_clock::now();
    const auto r = call(fake.url(c.path), "brief");
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << failure(r);
      const json report = json::parse(*r);
      // The parsed object sorts its keys and dump() writes no white space, so equality holds only
      // if the command wrote the same compact form. That order is also why generatedAt comes
      // first, ahead of modules and template.
      EXPECT_EQ(*r, report.dump());  // compact, keys in order
      EXPECT_EQ(report["modules"], json::parse(AiFake::REPORT)["modules"]);
      EXPECT_EQ(report["template"], "brief");
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
      EXPECT_GE(report["generatedAt"].get<long long>(), ms);
      EXPECT_TRUE(r->starts_with("{\"generatedAt\":")) << *r;
    } else {
      ASSERT_FALSE(r.ok());
      // Drops the asterisk and compares only the beginning, since the rest is wording from the
      // parser or the transfer.
      if (c.error.ends_with('*'))
        EXPECT_TRUE(r.error().message.starts_with(c.error.substr(0, c.error.size() - 1))) << r.error().message;
      else
        EXPECT_EQ(r.error().message, c.error);
      EXPECT_EQ(r.error().code, c.code);
    }
  }
  // The table compares the 405 answer with the constant itself; this check pins the constant's
  // opening words.
  EXPECT_TRUE(std::string(sw::ai::METHOD_NOT_ALLOWED_MESSAGE)
                  .starts_with("API 端点错误 (405 Method Not Allowed): 请检查端点 URL 是否为 API 地址而非网页地址。"));
  EXPECT_EQ(log_text().find("sk-test-secret"), std::string::npos);
}

TEST_F(AiSummarize, ModulesAsTheModelWroteThem) {
  AiFake fake;
  struct Case {
    std::string content;
    std::string modules;  // empty: fails as not JSON
  };
  // Valid JSON without a modules member, even an array, still succeeds with modules null. Of
  // duplicate keys the last wins, so a is 3 and not 2, and the keys come out sorted. Only a
  // lower-case json tag is removed with the fence: the upper-case one leaves the word JSON in
  // front of the object, which then fails to parse.
  const std::vector<Case> cases = {
      {"```json\n{\"modules\":{}}\n```", "{}"},
      {"```\n[1,2]\n```", "null"},
      {"{\"overview\":\"x\"}", "null"},
      {"\u3000 {\"modules\":{\"b\":1,\"a\":2,\"a\":3}} \n", "{\"a\":3,\"b\":1}"},
      {"{\"modules\":\"文本\"}", "\"文本\""},
      {"```JSON\n{\"modules\":{}}\n```", ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].content);
    const std::string path = "/case" + std::to_string(i);
    fake.answer_with(path, cases[i].content);
    const auto r = call(fake.url(path));
    if (cases[i].modules.empty()) {
      ASSERT_FALSE(r.ok());
      // The message quotes the content after the fences were taken off, not as the model sent it.
      EXPECT_EQ(r.error().message, "AI response is not valid JSON: JSON\n{\"modules\":{}}");
    } else {
      ASSERT_TRUE(r.ok()) << failure(r);
      EXPECT_EQ(json::parse(*r)["modules"].dump(), cases[i].modules);
    }
  }
}

TEST_F(AiSummarize, SendsExactlyTheRequestBody) {
  AiFake fake;
  // Both prompts are given, so data has no part in the body, though it must still be valid JSON.
  const auto r = sw::ai_summarize({.data = "{\"ignored\":true}",
                                   .template_id = "standard",
                                   .endpoint = fake.url("/bare"),
                                   .api_key = "sk-test-secret",
                                   .model = "deepseek-chat",
                                   .system_prompt = "系统",
                                   .user_content = "用户内容"});
  ASSERT_TRUE(r.ok()) << failure(r);
  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& req = reqs[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/bare");
  // The whole text is compared, so key order and number formatting count too. The system prompt
  // goes out unchanged, while the user content gets a blank line and the closing instruction
  // appended even when the caller supplied it.
  EXPECT_EQ(
      req.body,
      "{\"max_tokens\":2048,\"messages\":[{\"content\":\"系统\",\"role\":\"system\"},{\"content\":\"用户内容\\n\\n"
      "请按照上述JSON格式输出，只输出JSON。\",\"role\":\"user\"}],\"model\":\"deepseek-chat\",\"temperature\":0.7}");
  std::vector<std::string> names;
  for (const auto& [k, v] : req.headers) names.push_back(k);
  // Names and order must match exactly, so an extra header, such as a default User-Agent, fails
  // the test.
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "Content-Type", "Authorization", "Content-Length"}));
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("Authorization"), "Bearer sk-test-secret");
  // The length is in bytes, not characters: each Chinese character in the body takes three in
  // UTF-8.
  EXPECT_EQ(req.header("Content-Length"), std::to_string(req.body.size()));
}

TEST_F(AiSummarize, BuildsItsOwnPromptWhenThePageGivesNone) {
  AiFake fake;
  const std::string data = R"({"progressEntries":[{"heading":"接口","content":"联调完成","progress":80}],
    "riskEntries":[],"planEntries":[{"heading":"","content":"上线","priority":"important"}],
    "stats":{"totalEntries":2,"overallProgress":80}})";
  // Template names are case-sensitive: only the exact "project" gets 4096 tokens and its own
  // prompt here, while "Project" and "other" fall back to 2048 and the standard one.
  for (const auto& [tmpl, tokens] :
       {std::pair<std::string, int>{"project", 4096}, {"standard", 2048}, {"Project", 2048}, {"other", 2048}}) {
    SCOPED_TRACE(tmpl);
    const std::string path = "/prompt-" + tmpl;
    fake.answer_with(path, AiFake::REPORT);
    ASSERT_TRUE(call(fake.url(path), tmpl, data).ok());
    // The fake keeps the requests of earlier rounds, so the last one belongs to this template.
    const json body = json::parse(fake.requests().back().body);
    EXPECT_EQ(body["max_tokens"], tokens);
    EXPECT_EQ(body["messages"][0]["content"],
              sw::ai::default_system_prompt(tmpl == "project" ? "project" : "standard"));
    // An empty heading drops the dash as well, so the plan entry is just its mark and text. An
    // empty array still prints its section with a count of 0. The three line breaks before the
    // instruction are the summary's own last one and a two-break separator.
    EXPECT_EQ(body["messages"][1]["content"].get<std::string>(),
              "## 本周进展 (1条)\n- 接口 - 联调完成 (进度: 80%)\n\n## 风险/问题 (0条)\n\n## 下周计划 (1条)\n"
              "- 【重要】上线\n\n## 统计\n总条目: 2, 完成率: 80%\n\n\n" +
                  std::string(sw::ai::SUMMARY_INSTRUCTION));
  }
}

TEST(AiPrompt, SummaryOfTheReportData) {
  struct Case {
    std::string data;
    std::string summary;
  };
  // Fields of the wrong type fall back instead of failing. Progress 55.5 and -1 both print 0%, the
  // numeric content 5 becomes empty text, and the string "3" counts as 0 entries. A section whose
  // value is missing or not an array is left out, and only the exact lower-case "important" earns
  // the mark. The plan and statistics sections bring their leading blank line even when nothing
  // precedes them.
  const std::vector<Case> cases = {
      {"{}", ""},
      {"[1,2]", ""},
      {R"({"progressEntries":[{"content":"a","progress":55.5},{"heading":"h","content":5,"progress":-1},{"progress":100}]})",
       "## 本周进展 (3条)\n- a (进度: 0%)\n- h -  (进度: 0%)\n-  (进度: 100%)\n"},
      {R"({"planEntries":[{"content":"x","priority":"Important"},{"content":"y","priority":"important"}]})",
       "\n## 下周计划 (2条)\n- x\n- 【重要】y\n"},
      {R"({"stats":{"totalEntries":"3"}, "riskEntries":{}})", "\n## 统计\n总条目: 0, 完成率: 0%\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(sw::ai::build_summary_prompt(json::parse(c.data)), c.summary);
  }
  EXPECT_EQ(sw::ai::default_system_prompt("executive"),
            "你是一位向高管汇报的部门负责人。请聚焦结果和指标，语言精炼有力。");
  EXPECT_EQ(sw::ai::default_system_prompt("brief"),
            "你是一位高效的Scribwell。请极度精简，用最少的话传达最重要的信息。");
  EXPECT_EQ(sw::ai::default_system_prompt("nope"), sw::ai::default_system_prompt("standard"));
}

TEST(AiPrompt, CodeFenceAndErrorExcerpt) {
  // The tag goes only when it is complete: "```jso" loses its backticks and keeps jso. A closing
  // fence is removed even without an opening one, and the ideographic space U+3000 is trimmed like
  // ordinary white space.
  const std::vector<std::pair<std::string, std::string>> fences = {
      {"```json\n{}\n```", "{}"},    {"```json", ""},        {"```jso", "jso"}, {"```\n[1]\n```", "[1]"},
      {"```JSON {} ```", "JSON {}"}, {"\u3000\t{}\n", "{}"}, {"{} ```", "{}"},  {"plain", "plain"},
  };
  for (const auto& [in, out] : fences) EXPECT_EQ(sw::ai::strip_code_fence(in), out) << in;

  std::string chinese;
  for (int i = 0; i < 300; ++i) chinese += "字";
  // The excerpt holds at most 200 bytes and never splits a character. At three bytes each, 66
  // characters make 198 bytes and a 67th would end at 201, so the cut falls at 198.
  EXPECT_EQ(sw::ai::invalid_json_error(chinese), "AI response is not valid JSON: " + chinese.substr(0, 198));
  const std::string ascii(150, 'x');
  EXPECT_EQ(sw::ai::invalid_json_error(ascii), "AI response is not valid JSON: " + ascii);
  EXPECT_EQ(sw::ai::invalid_json_error(std::string(250, 'y')),
            "AI response is not valid JSON: " + std::string(200, 'y'));
}

TEST_F(AiSummarize, DataMustBeJsonAndOnlyTheFirstLineIsLogged) {
  // The user content is given, so data isn't needed for the prompt, yet it is parsed and refused
  // before anything is sent. The endpoint is therefore never contacted.
  const auto r = sw::ai_summarize({.data = "{not json",
                                   .template_id = "standard",
                                   .endpoint = "http://127.0.0.1:9/",
                                   .api_key = "sk-test-secret",
                                   .model = "m",
                                   .user_content = "given"});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message.starts_with("JSON parse error: ")) << r.error().message;
  const std::string log = log_text();
  EXPECT_NE(log.find("] ai_summarize: template=standard\n"), std::string::npos);
  EXPECT_EQ(log.find("sending request"), std::string::npos);
}

TEST_F(AiSummarize, LogsItsThreeLinesInOrder) {
  AiFake fake;
  ASSERT_TRUE(call(fake.url("/bare")).ok());
  const std::string log = log_text();
  const auto a = log.find("ai_summarize: template=standard");
  const auto b = log.find("ai_summarize: sending request to AI API");
  const auto c = log.find("ai_summarize: received response from AI API");
  // Checking only the last position is enough: npos is the largest value, so a missing first or
  // second line would fail one of the comparisons below.
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(log.find("sk-test-secret"), std::string::npos);
}

// The read limit counts silence, the total the whole exchange; each failure
// says in Chinese what happened, the client's words after it.
TEST_F(AiSummarize, TimeLimits) {
  // No TLS identity, so the fake speaks plain http. The 300 ms gap must stay well below the 1 s
  // read limit of the drip case, while the gaps together must exceed it.
  AiFake fake(std::nullopt, 2500ms, 300ms);
  // Blanks are legal before JSON, and 100000 of them stay below the answer size limit, so neither
  // the parser nor the size check ends this. At 50 ms a piece it would take 5000 s, and no gap
  // comes near the 30 s read limit, which leaves the 2 s total to stop it.
  sw::test::Reply trickle{200, std::string(100000, ' ') + sw::test::chat_answer(AiFake::REPORT), "application/json"};
  trickle.drip_chunks = 100000;  // a blank at a time, a provider's keep-alive that never ends
  trickle.drip_interval = std::chrono::milliseconds(50);
  fake.route("/trickle", trickle);
  struct Case {
    std::string path;
    sw::fw::net::Limits limits;
    std::string error;  // empty: success; else the beginning of the message
  };
  // The second limit is the longest silence and the third the whole exchange; the message names
  // the one that ran out, with its seconds. Its prefix depends on how far the exchange got: a
  // stall after the head is an error in reading the answer, and one before the head is a failed
  // request.
  const Case cases[] = {
      {"/stall",
       {2s, 1s, 60s},
       "AI API response parse error: AI 服务在 1 秒内没有继续发送答复，请稍后再试（Timeout was reached"},
      {"/stall-head", {2s, 1s, 60s}, "AI API 请求失败: AI 服务在 1 秒内没有任何答复，请稍后再试（Timeout was reached"},
      // Five pieces 300 ms apart: longer than the read limit in all, never silent for as long.
      {"/drip", {2s, 1s, 60s}, ""},
      {"/trickle",
       {2s, 30s, 2s},
       "AI API response parse error: AI 服务在 2 秒内没有答完，请稍后再试（Timeout was reached"},
      {"/stall-head", {2s, 30s, 1s}, "AI API 请求失败: AI 服务在 1 秒内没有答完，请稍后再试（Timeout was reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    sw::ai::Options opts;
    opts.limits = c.limits;
    const auto r = sw::ai::summarize(
        {.data = "{}", .template_id = "standard", .endpoint = fake.url(c.path), .api_key = "k", .model = "m"}, opts);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << failure(r);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(r.error().message.starts_with(c.error)) << r.error().message;
    }
  }
}

TEST_F(AiSummarize, RefusesOtherSchemesAndDoesNotFollowRedirects) {
  AiFake fake;
  // The last address only begins like the loopback one; its host is a different name, so the host
  // has to be compared as a whole.
  for (const std::string& endpoint : {std::string("file:///etc/hostname"), std::string("http://example.com/v1/chat"),
                                      std::string("ftp://127.0.0.1/x"), std::string("gopher://127.0.0.1:70/"),
                                      std::string("http://127.0.0.1.example.com/")}) {
    SCOPED_TRACE(endpoint);
    const auto r = call(endpoint);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(
        r.error().message,
        "AI API 请求失败: 端点地址须以 https:// 开头，只有本机地址可用 http://，请检查设置（the endpoint must be an "
        "https address (plain http only to this computer): " +
            endpoint + "）");
  }
  // Must come before the calls below, which do reach the provider and write that line.
  EXPECT_EQ(log_text().find("sending request"), std::string::npos) << "nothing was sent";
  // The redirect is taken as the answer itself, and its empty body fails to parse. One recorded
  // request shows that /bare was never fetched.
  sw::test::Reply moved{302, "", "text/plain", {"Location: " + fake.url("/bare")}};
  fake.route("/moved", moved);
  const auto r = call(fake.url("/moved"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message.starts_with("AI API response parse error: ")) << r.error().message;
  EXPECT_EQ(fake.requests().size(), 1u);
  ASSERT_TRUE(call("http://localhost:" + std::to_string(fake.server().port()) + "/bare").ok());
}

// Answers and data nested far deeper than any report give their parse errors
// instead of overflowing the worker's stack.
TEST_F(AiSummarize, DeeplyNestedAnswersAndDataAreParseErrors) {
  AiFake fake;
  std::string modules;
  // Each round is 11 bytes, or 13 once its two quotes are escaped inside the chat answer. 40000
  // rounds make 520000 bytes, just under the limit of 524288, so raising the count would test the
  // size check instead of the depth.
  for (int i = 0; i < 40000; ++i) modules += R"({"modules":)";  // deep, yet within the size limit
  fake.answer_with("/deep-content", modules);
  const auto content = call(fake.url("/deep-content"));
  ASSERT_FALSE(content.ok());
  // Report text that is nested too deep gets the same excerpt message as other invalid text; only
  // the outer answer and the page's data name the 512 levels.
  EXPECT_EQ(content.error().message, sw::ai::invalid_json_error(modules));

  fake.route("/deep-body", sw::test::Reply{200, std::string(300000, '['), "application/json"});
  const auto body = call(fake.url("/deep-body"));
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().message, "AI API response parse error: Failed to read JSON: nested deeper than 512 levels");

  // The brackets balance, so this is well-formed JSON and depth is the only reason to refuse it.
  const auto data = call(fake.url("/bare"), "standard", std::string(100000, '[') + std::string(100000, ']'));
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error().message, "JSON parse error: nested deeper than 512 levels");
}

TEST_F(AiSummarize, TrustsOnlyItsOwnRoots) {
  const auto identity = sw::test::TlsIdentity::self_signed();
  AiFake fake(identity);
  const auto refused = call(fake.url("/bare"));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().message.starts_with(
      "AI API 请求失败: 该地址的证书未通过验证，可能无效、已过期、与地址不符或不受信任，请检查端点地址（"))
      << refused.error().message;
  // The certificate is rejected during the handshake, before the request with its key is sent.
  EXPECT_TRUE(fake.requests().empty());

  sw::ai::Options opts;
  // The same server is accepted once its own certificate is the root, so the refusal above came
  // from missing trust and not from a wrong name or an expired date.
  opts.ca_pem = identity.cert_pem;
  const auto accepted = sw::ai::summarize(
      {.data = "{}", .template_id = "standard", .endpoint = fake.url("/bare"), .api_key = "k", .model = "m"}, opts);
  ASSERT_TRUE(accepted.ok()) << failure(accepted);
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(AiSummarize, ThroughTheBridgeThePageGetsTheReportText) {
  AiFake fake;
  sw::test::ShellApp shell;
  // The page uses its own argument names, and a null systemPrompt counts as absent, so the
  // executive default is sent.
  const auto a = shell->call("ai_summarize", {{"data", "{}"},
                                              {"template", "executive"},
                                              {"endpoint", fake.url("/fenced")},
                                              {"apiKey", "k"},
                                              {"model", "m"},
                                              {"systemPrompt", nullptr}});
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_TRUE(a.value.is_string());
  // The bridge returns the report as a string holding JSON, not as an object, hence the second
  // parse.
  const json report = json::parse(a.value.get<std::string>());
  EXPECT_EQ(report["template"], "executive");
  EXPECT_EQ(report["modules"], json::parse(AiFake::REPORT)["modules"]);
  EXPECT_EQ(json::parse(fake.requests().at(0).body)["messages"][0]["content"],
            sw::ai::default_system_prompt("executive"));
}

TEST(AiRoots, TheBuiltInSetIsAWholePemBundle) {
  const std::string_view pem = sw::ca_bundle_pem();
  ASSERT_TRUE(pem.starts_with("-----BEGIN CERTIFICATE-----")) << pem.substr(0, 60);
  std::size_t count = 0;
  // Searching on from at + 1 steps past the marker just found. The closing markers are counted the
  // same way below, so a certificate cut off at the end would make the counts differ.
  for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1))
    ++count;
  EXPECT_GT(count, 50u);
  EXPECT_EQ(count, [&] {
    std::size_t ends = 0;
    for (auto at = pem.find("-----END CERTIFICATE-----"); at != std::string_view::npos;
         at = pem.find("-----END CERTIFICATE-----", at + 1))
      ++ends;
    return ends;
  }());
}

TEST_F(AiSummarize, UnreachableProvider) {
  // Relies on nothing listening on port 9 of this computer, so the connection itself fails.
  const auto r = call("http://127.0.0.1:9/v1/chat/completions");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message.starts_with("AI API 请求失败: 无法连接 AI 服务，请检查网络和端点地址（"))
      << r.error().message;
}

// Each class of error status gets its hint, and the provider's own words come
// after it as one bounded line of text.
TEST_F(AiSummarize, ErrorStatusesSayWhatToDoAndWhatTheProviderSaid) {
  AiFake fake;
  std::string long_message;
  for (int i = 0; i < 1000; ++i) long_message += "错";
  struct Case {
    int status;
    std::string body;
    std::string hint;  // empty: none for this status
    std::string said;  // the provider's words as shown; empty: none
  };
  const std::string key_hint = "API 密钥无效或没有访问权限，请在设置页检查 API Key";
  // Control characters become one space each and the ends are trimmed: CR and LF leave two spaces,
  // and the final U+0007 vanishes. Markup and the rest of an escape sequence stay as plain text.
  // The long message is cut at 300 bytes, which is 100 characters, and gets an ellipsis. An error
  // that isn't an object, a message that isn't a string, or a body nested too deep adds no words,
  // but the hint for the status remains.
  const Case cases[] = {
      {401, R"({"error":{"message":"Incorrect API key provided: sk-***123","type":"invalid_request_error"}})", key_hint,
       "Incorrect API key provided: sk-***123"},
      {403, "forbidden", key_hint, ""},
      {429, R"({"error":{"message":"Rate limit reached\r\nfor requests\u0007","code":"rate_limit"}})",
       "请求过于频繁或账户额度已用完，请稍后再试或检查账户额度", "Rate limit reached  for requests"},
      {500, R"({"error":{"message":"<b>upstream</b>\u0085\u001b[31m down"}})", "AI 服务商那边出了故障，请稍后再试",
       "<b>upstream</b>  [31m down"},
      {503, R"({"error":{"message":")" + long_message + R"("}})", "AI 服务商那边出了故障，请稍后再试",
       long_message.substr(0, 300) + "…"},
      {404, R"({"error":{"message":"model not found"}})", "", "model not found"},
      {400, R"({"error":"plain text error"})", "", ""},
      {401, R"({"error":{"message":42}})", key_hint, ""},
      {401, std::string(300000, '['), key_hint, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 60));
    const std::string path = "/status" + std::to_string(i);
    fake.route(path, sw::test::Reply{c.status, c.body, "application/json"});
    const auto r = call(fake.url(path));
    ASSERT_FALSE(r.ok());
    const std::string detail = fake.url(path) + ": status code " + std::to_string(c.status);
    // With a hint, the address and status go into full-width brackets after it; without one they
    // stand alone.
    EXPECT_EQ(r.error().message, "AI API 请求失败: " + (c.hint.empty() ? detail : c.hint + "（" + detail + "）") +
                                     (c.said.empty() ? "" : "。服务商的说明：" + c.said));
  }
}

// A line break in the key would have let the page add headers of its own, or a
// whole second request; nothing is sent.
TEST_F(AiSummarize, AKeyHoldingControlCharactersIsRefused) {
  AiFake fake;
  // Not only line breaks count: a tab and the delete character 0x7F are refused as well.
  for (const std::string key : {"KEY\r\nX-Injected: yes", "KEY\nX-Injected: yes", "KEY\r\n\r\nGET /bare HTTP/1.1",
                                "KEY\r", "K\tEY", "KEY\x7f"}) {
    SCOPED_TRACE(key);
    const auto r = sw::ai_summarize(
        {.data = "{}", .template_id = "standard", .endpoint = fake.url("/bare"), .api_key = key, .model = "m"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "AI API 请求失败: API 密钥含有控制字符（如换行），请重新填写");
  }
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(log_text().find("sending request"), std::string::npos);

  sw::test::ShellApp shell;
  const auto a = shell->call("ai_summarize", {{"data", "{}"},
                                              {"template", "standard"},
                                              {"endpoint", fake.url("/bare")},
                                              {"apiKey", "KEY\r\nX-Injected: yes"},
                                              {"model", "m"}});
  ASSERT_FALSE(a.ok);
  // Through the bridge a refusal arrives as a single string, the code before the text.
  EXPECT_EQ(a.error, std::string("request_failed: ") + sw::ai::KEY_CONTROL_MESSAGE);
  EXPECT_TRUE(fake.requests().empty());
}

// An answer far beyond any report is refused once the limit is passed, not read to its end.
TEST_F(AiSummarize, AnswersBeyondWhatAReportCanBeAreRefused) {
  AiFake fake;
  const std::string answer = sw::test::chat_answer(AiFake::REPORT);
  const std::size_t limit = sw::ai::MAX_ANSWER_BYTES;
  // The message expected below spells out 512 KB and 524288 bytes, so a changed limit has to stop
  // here first.
  ASSERT_EQ(limit, 512u * 1024);
  // Trailing blanks are legal JSON, so padding changes only the length. Exactly 524288 bytes must
  // pass and one more must fail, whatever the size of the answer itself.
  fake.route("/at-limit", sw::test::Reply{200, answer + std::string(limit - answer.size(), ' '), "application/json"});
  fake.route("/over-limit",
             sw::test::Reply{200, answer + std::string(limit - answer.size() + 1, ' '), "application/json"});
  fake.route("/huge", sw::test::Reply{200, answer + std::string(30u << 20, ' '), "application/json"});

  const auto at = call(fake.url("/at-limit"));
  ASSERT_TRUE(at.ok()) << failure(at);
  for (const std::string path : {"/over-limit", "/huge"}) {
    SCOPED_TRACE(path);
    const auto r = call(fake.url(path));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message,
              "AI API response parse error: AI 服务的答复超过 512 KB，远超一份周报的长度，已停止接收（the answer is "
              "longer than 524288 bytes）");
  }
}

}  // namespace
