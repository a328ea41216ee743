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
using Clock = std::chrono::steady_clock;

class AiSummarize : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "sw-ai-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    setenv("LOCALAPPDATA", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    unsetenv("LOCALAPPDATA");
  }
  std::string log_text() const {
    std::ifstream in(dir_ + "/Scribwell/debug.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static sw::fw::Result<std::string> call(const std::string& endpoint, const std::string& tmpl = "standard",
                                          const std::string& data = "{}") {
    return sw::ai_summarize(data, tmpl, endpoint, "sk-test-secret", "deepseek-chat", std::nullopt, std::nullopt);
  }
  std::string dir_;
};

TEST_F(AiSummarize, AnswersOfTheProvider) {
  AiFake fake;
  struct Case {
    std::string path;
    std::string error;  // empty: success; a trailing '*' means "begins with"
  };
  const std::vector<Case> cases = {
      {"/fenced", ""},
      {"/bare", ""},
      {"/405", sw::ai::METHOD_NOT_ALLOWED_MESSAGE},
      {"/404", "AI API 请求失败: " + fake.url("/404") + ": status code 404"},
      {"/500", "AI API 请求失败: " + fake.url("/500") + ": status code 500"},
      {"/html", "AI API response parse error: Failed to read JSON: *"},
      {"/no-choices", "AI API response missing choices[0].message.content"},
      {"/not-json", "AI response is not valid JSON: 好的，以下是本周的周报：本周完成了接口联调。"},
      {"/cut", "AI API response parse error: *"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto before = std::chrono::system_clock::now();
    const auto r = call(fake.url(c.path), "brief");
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << failure(r);
      const json report = json::parse(*r);
      EXPECT_EQ(*r, report.dump());  // compact, keys in order
      EXPECT_EQ(report["modules"], json::parse(AiFake::REPORT)["modules"]);
      EXPECT_EQ(report["template"], "brief");
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
      EXPECT_GE(report["generatedAt"].get<long long>(), ms);
      EXPECT_TRUE(r->starts_with("{\"generatedAt\":")) << *r;
    } else {
      ASSERT_FALSE(r.ok());
      if (c.error.ends_with('*'))
        EXPECT_TRUE(r.error().message.starts_with(c.error.substr(0, c.error.size() - 1))) << r.error().message;
      else
        EXPECT_EQ(r.error().message, c.error);
    }
  }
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
      EXPECT_EQ(r.error().message, "AI response is not valid JSON: JSON\n{\"modules\":{}}");
    } else {
      ASSERT_TRUE(r.ok()) << failure(r);
      EXPECT_EQ(json::parse(*r)["modules"].dump(), cases[i].modules);
    }
  }
}

TEST_F(AiSummarize, SendsExactlyTheRequestBody) {
  AiFake fake;
  const auto r = sw::ai_summarize("{\"ignored\":true}", "standard", fake.url("/bare"), "sk-test-secret",
                                  "deepseek-chat", std::string("系统"), std::string("用户内容"));
  ASSERT_TRUE(r.ok()) << failure(r);
  const auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& req = reqs[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/bare");
  EXPECT_EQ(
      req.body,
      "{\"max_tokens\":2048,\"messages\":[{\"content\":\"系统\",\"role\":\"system\"},{\"content\":\"用户内容\\n\\n"
      "请按照上述JSON格式输出，只输出JSON。\",\"role\":\"user\"}],\"model\":\"deepseek-chat\",\"temperature\":0.7}");
  std::vector<std::string> names;
  for (const auto& [k, v] : req.headers) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "Content-Type", "Authorization", "Content-Length"}));
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("Authorization"), "Bearer sk-test-secret");
  EXPECT_EQ(req.header("Content-Length"), std::to_string(req.body.size()));
}

TEST_F(AiSummarize, BuildsItsOwnPromptWhenThePageGivesNone) {
  AiFake fake;
  const std::string data = R"({"progressEntries":[{"heading":"接口","content":"联调完成","progress":80}],
    "riskEntries":[],"planEntries":[{"heading":"","content":"上线","priority":"important"}],
    "stats":{"totalEntries":2,"overallProgress":80}})";
  for (const auto& [tmpl, tokens] :
       {std::pair<std::string, int>{"project", 4096}, {"standard", 2048}, {"Project", 2048}, {"other", 2048}}) {
    SCOPED_TRACE(tmpl);
    const std::string path = "/prompt-" + tmpl;
    fake.answer_with(path, AiFake::REPORT);
    ASSERT_TRUE(call(fake.url(path), tmpl, data).ok());
    const json body = json::parse(fake.requests().back().body);
    EXPECT_EQ(body["max_tokens"], tokens);
    EXPECT_EQ(body["messages"][0]["content"],
              sw::ai::default_system_prompt(tmpl == "project" ? "project" : "standard"));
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
  const std::vector<std::pair<std::string, std::string>> fences = {
      {"```json\n{}\n```", "{}"},    {"```json", ""},        {"```jso", "jso"}, {"```\n[1]\n```", "[1]"},
      {"```JSON {} ```", "JSON {}"}, {"\u3000\t{}\n", "{}"}, {"{} ```", "{}"},  {"plain", "plain"},
  };
  for (const auto& [in, out] : fences) EXPECT_EQ(sw::ai::strip_code_fence(in), out) << in;

  std::string chinese;
  for (int i = 0; i < 300; ++i) chinese += "字";
  EXPECT_EQ(sw::ai::invalid_json_error(chinese), "AI response is not valid JSON: " + chinese.substr(0, 198));
  const std::string ascii(150, 'x');
  EXPECT_EQ(sw::ai::invalid_json_error(ascii), "AI response is not valid JSON: " + ascii);
  EXPECT_EQ(sw::ai::invalid_json_error(std::string(250, 'y')),
            "AI response is not valid JSON: " + std::string(200, 'y'));
}

TEST_F(AiSummarize, DataMustBeJsonAndOnlyTheFirstLineIsLogged) {
  const auto r = sw::ai_summarize("{not json", "standard", "http://127.0.0.1:9/", "sk-test-secret", "m", std::nullopt,
                                  std::string("given"));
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
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(log.find("sk-test-secret"), std::string::npos);
}

TEST_F(AiSummarize, ReadTimeOutCountsSilenceNotTheWholeExchange) {
  AiFake fake(std::nullopt, std::chrono::milliseconds(2500), std::chrono::milliseconds(300));
  sw::ai::Options opts;
  opts.limits = {std::chrono::seconds(2), std::chrono::milliseconds(1000)};
  auto timed = [&](const std::string& path) {
    const auto start = Clock::now();
    auto r = sw::ai::summarize("{}", "standard", fake.url(path), "k", "m", std::nullopt, std::nullopt, opts);
    return std::pair{r, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()};
  };
  {
    const auto [r, ms] = timed("/stall");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().message.starts_with("AI API response parse error: Timeout was reached")) << r.error().message;
    EXPECT_GE(ms, 1000);
    EXPECT_LT(ms, 1500);
  }
  {
    const auto [r, ms] = timed("/stall-head");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().message.starts_with("AI API 请求失败: Timeout was reached")) << r.error().message;
    EXPECT_GE(ms, 1000);
    EXPECT_LT(ms, 1500);
  }
  {
    // Five pieces 300 ms apart: longer than the limit in all, never silent for as long.
    const auto [r, ms] = timed("/drip");
    ASSERT_TRUE(r.ok()) << failure(r);
    EXPECT_GE(ms, 1400);
  }
}

TEST_F(AiSummarize, RefusesOtherSchemesAndDoesNotFollowRedirects) {
  AiFake fake;
  for (const std::string& endpoint : {std::string("file:///etc/hostname"), std::string("http://example.com/v1/chat"),
                                      std::string("ftp://127.0.0.1/x"), std::string("gopher://127.0.0.1:70/"),
                                      std::string("http://127.0.0.1.example.com/")}) {
    SCOPED_TRACE(endpoint);
    const auto r = call(endpoint);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().message.starts_with("AI API 请求失败: the endpoint must be an https address"))
        << r.error().message;
  }
  EXPECT_EQ(log_text().find("sending request"), std::string::npos) << "nothing was sent";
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
  for (int i = 0; i < 200000; ++i) modules += R"({"modules":)";
  fake.answer_with("/deep-content", modules);
  const auto content = call(fake.url("/deep-content"));
  ASSERT_FALSE(content.ok());
  EXPECT_EQ(content.error().message, sw::ai::invalid_json_error(modules));

  fake.route("/deep-body", sw::test::Reply{200, std::string(300000, '['), "application/json"});
  const auto body = call(fake.url("/deep-body"));
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().message, "AI API response parse error: Failed to read JSON: nested deeper than 512 levels");

  const auto data = call(fake.url("/bare"), "standard", std::string(100000, '[') + std::string(100000, ']'));
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error().message, "JSON parse error: nested deeper than 512 levels");
}

TEST_F(AiSummarize, TrustsOnlyItsOwnRoots) {
  const auto identity = sw::test::TlsIdentity::self_signed();
  AiFake fake(identity);
  const auto refused = call(fake.url("/bare"));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().message.starts_with("AI API 请求失败: ")) << refused.error().message;
  EXPECT_TRUE(fake.requests().empty());

  sw::ai::Options opts;
  opts.ca_pem = identity.cert_pem;
  const auto accepted =
      sw::ai::summarize("{}", "standard", fake.url("/bare"), "k", "m", std::nullopt, std::nullopt, opts);
  ASSERT_TRUE(accepted.ok()) << failure(accepted);
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(AiSummarize, ThroughTheBridgeThePageGetsTheReportText) {
  AiFake fake;
  sw::test::ShellApp shell;
  const auto a = shell->call("ai_summarize", {{"data", "{}"},
                                              {"template", "executive"},
                                              {"endpoint", fake.url("/fenced")},
                                              {"apiKey", "k"},
                                              {"model", "m"},
                                              {"systemPrompt", nullptr}});
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_TRUE(a.value.is_string());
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
  const auto r = call("http://127.0.0.1:9/v1/chat/completions");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message.starts_with("AI API 请求失败: ")) << r.error().message;
}

}  // namespace
