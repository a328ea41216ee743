/*
 * Sends real requests to servers on the loopback address and checks both sides of each exchange:
 * what the server received, and the reply or error that http_get returned. A fake is given its
 * answers by path before the request, and many tests also capture the log, which gets one line at
 * the start of a request and one for its outcome. The error prefix tells how far a request came:
 * "HTTP error: " for failures up to the status and redirects, "Read error: " once the body is
 * being read. The timing tests wait out the real limits, so they take seconds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "lib/http.hpp"
#include "support/http_fake.hpp"
#include "support/shell.hpp"
#include "support/tls_fake.hpp"

namespace {

using namespace std::chrono_literals;
using sw::test::FakeResponse;
using sw::test::HttpFake;
using sw::test::LogCapture;

// Searching backwards from position 0 can only match at the very start, so the rest of a long
// string is not scanned.
bool starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(HttpGet, SuccessSendsTheHeadersAndLogsTwoLines) {
  LogCapture log;
  HttpFake server;
  server.on("/api", FakeResponse::text("hello"));
  const auto r = sw::http_get(server.url("/api?act=get_message&app=x"));
  ASSERT_TRUE(r.ok()) << sw::test::failure(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello");

  const auto req = server.requests().at(0);
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.target, "/api?act=get_message&app=x");
  EXPECT_EQ(req.header("cache-control"), "no-cache");
  EXPECT_EQ(req.header("user-agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
  EXPECT_EQ(req.header("accept"), "*/*");
  EXPECT_EQ(req.header("accept-encoding"), "gzip");

  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "HTTP GET " + server.url("/api?act=get_message&app=x"));
  // The duration differs from run to run, so only its form is checked; body_len=5 is the length of
  // "hello".
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(HTTP 200 \(\d+ms\) body_len=5)"))) << lines[1];
}

TEST(HttpGet, StatusesBelowFourHundredAreRepliesTheOthersErrors) {
  HttpFake server;
  struct Case {
    int status;
    std::string body;  // what the server sends and, below 400, what the reply holds
  };
  // The 20000-byte body of the 503 shows that an error's text is made from the URL and status
  // alone, however much the server sends.
  const Case cases[] = {
      {200, "ok"},  {204, ""},     {206, "p"},   {302, "stay"},  // a redirect without Location is final
      {400, "bad"}, {404, "gone"}, {418, "tea"}, {500, "broken"}, {503, std::string(20000, 'u')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A new capture for each case, so that the count of two lines below covers this one request.
    LogCapture log;
    const std::string path = "/status" + std::to_string(c.status);
    server.on(path, FakeResponse::text(c.body, c.status));
    const auto r = sw::http_get(server.url(path));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "HTTP GET " + server.url(path));
    if (c.status < 400) {
      ASSERT_TRUE(r.ok()) << sw::test::failure(r);
      EXPECT_EQ(r->status, c.status);
      EXPECT_EQ(r->body, c.body);
      EXPECT_TRUE(std::regex_match(lines[1], std::regex("HTTP " + std::to_string(c.status) + R"( \(\d+ms\) body_len=)" +
                                                        std::to_string(c.body.size()))))
          << lines[1];
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, "HTTP error: " + server.url(path) + ": status code " + std::to_string(c.status));
      EXPECT_TRUE(std::regex_match(lines[1],
                                   std::regex(R"(HTTP FAIL after \d+ms: .*: status code )" + std::to_string(c.status))))
          << lines[1];
    }
  }
}

TEST(HttpGet, FollowsUpToFourRedirects) {
  HttpFake server;
  // Builds the chain /r1 to /r6, where odd steps answer 301 and even ones 307. Starting at /r2
  // takes four redirects to reach the end, starting at /r1 takes five.
  for (int i = 1; i <= 5; ++i) {
    server.on("/r" + std::to_string(i), FakeResponse::redirect("/r" + std::to_string(i + 1), i % 2 ? 301 : 307));
  }
  server.on("/r6", FakeResponse::text("end"));
  server.on("/gone", FakeResponse::redirect("/missing", 302));

  const auto four = sw::http_get(server.url("/r2"));  // r2..r5: four redirects
  ASSERT_TRUE(four.ok()) << sw::test::failure(four);
  EXPECT_EQ(four->body, "end");

  const auto five = sw::http_get(server.url("/r1"));
  ASSERT_FALSE(five.ok());
  EXPECT_TRUE(starts(five.error().message, "HTTP error: ")) << sw::test::failure(five);
  // The one request for /r6 came from the run that started at /r2. The run from /r1 gave up before
  // asking for the page behind its fifth redirect.
  EXPECT_EQ(server.count("/r6"), 1u);

  const auto after = sw::http_get(server.url("/gone"));
  // The fake has no answer set for /missing. The message puts the address that failed first and
  // the one the caller asked for in brackets.
  EXPECT_EQ(after.error().message, "HTTP error: " + server.url("/missing") + ": status code 404 (redirected from " +
                                       server.url("/gone") + ")");
}

TEST(HttpGet, RefusesEverySchemeButHttpAndHttps) {
  LogCapture log;
  for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
    const auto r = sw::http_get(url);
    EXPECT_FALSE(r.ok()) << url;
    EXPECT_TRUE(starts(r.error().message, "HTTP error: ")) << sw::test::failure(r);
  }
  // The scheme rule must hold for a redirect's target too, not only for the URL the caller passes.
  HttpFake server;
  server.on("/to-file", FakeResponse::redirect("file:///etc/passwd"));
  const auto r = sw::http_get(server.url("/to-file"));
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(starts(r.error().message, "HTTP error: ")) << sw::test::failure(r);
}

TEST(HttpGet, DecodesGzipAndRepairsInvalidUtf8) {
  LogCapture log;
  HttpFake server;
  FakeResponse zipped = FakeResponse::text(std::string(5000, 'a') + "周报");
  zipped.gzip = true;
  server.on("/gz", zipped);
  // The last two bytes begin a three-byte character that never ends. The cut sequence is replaced
  // by one U+FFFD, while the invalid bytes 0xff and 0xfe get one each.
  server.on("/bad", FakeResponse::text(std::string("ok\xff\xfe!\xe5\x91", 7)));

  const auto gz = sw::http_get(server.url("/gz"));
  ASSERT_TRUE(gz.ok()) << sw::test::failure(gz);
  EXPECT_EQ(gz->body, std::string(5000, 'a') + "周报");

  const auto bad = sw::http_get(server.url("/bad"));
  ASSERT_TRUE(bad.ok()) << sw::test::failure(bad);
  EXPECT_EQ(bad->body, "ok\uFFFD\uFFFD!\uFFFD");
  // The length is taken after the repair: 2 for "ok", 3 for each of the three replacement
  // characters and 1 for "!" make 12, where the server sent 7 bytes.
  EXPECT_TRUE(log.lines().back().ends_with("body_len=12")) << log.lines().back();
}

TEST(HttpGet, BodyLimitIsTenMebibytes) {
  LogCapture log;
  HttpFake server;
  const std::size_t limit = 10 * 1024 * 1024;
  // A body of exactly 10485760 bytes still passes; one byte more is refused.
  server.on("/exact", FakeResponse::text(std::string(limit, 'x')));
  server.on("/over", FakeResponse::text(std::string(limit + 1, 'x')));
  FakeResponse zipped = FakeResponse::text(std::string(limit + 1, 'y'));
  zipped.gzip = true;  // the limit counts the decoded bytes
  server.on("/over-gz", zipped);
  // Making and moving 10 MiB may take a loaded machine (or the sanitizer build) longer than the
  // time limits, which the size rule is not about.
  sw::HttpOptions options;
  options.limits = sw::fw::net::Limits{60s, 60s, 300s};

  const auto exact = sw::http_get(server.url("/exact"), options);
  ASSERT_TRUE(exact.ok()) << sw::test::failure(exact);
  EXPECT_EQ(exact->body.size(), limit);

  for (const std::string path : {"/over", "/over-gz"}) {
    const auto over = sw::http_get(server.url(path), options);
    ASSERT_FALSE(over.ok()) << path;
    // The status was fine and the limit is met while reading, so this counts as a read error. No
    // shortened body is handed back as a success.
    EXPECT_TRUE(starts(over.error().message, "Read error: ")) << sw::test::failure(over);
    EXPECT_TRUE(starts(log.lines().back(), "HTTP read body error: ")) << log.lines().back();
  }
}

TEST(HttpGet, CutBodyIsAReadError) {
  LogCapture log;
  HttpFake server;
  FakeResponse cut = FakeResponse::text(std::string(1000, 'c'));
  // The connection ends after 100 of the 1000 bytes. A caller must get an error here and not
  // mistake the part for the whole.
  cut.cut_after = 100;
  server.on("/cut", cut);
  const auto r = sw::http_get(server.url("/cut"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(starts(r.error().message, "Read error: ")) << sw::test::failure(r);
  EXPECT_TRUE(starts(log.lines().back(), "HTTP read body error: "));
}

TEST(HttpGet, ConnectionRefusedIsAnHttpError) {
  LogCapture log;
  std::uint16_t port;
  {
    // The fake lives only long enough to obtain a free port. Once it is destroyed nobody listens
    // there, so the connection is refused.
    HttpFake gone;
    port = gone.port();
  }
  const auto r = sw::http_get("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(starts(r.error().message, "HTTP error: ")) << sw::test::failure(r);
  EXPECT_TRUE(starts(log.lines().back(), "HTTP FAIL after ")) << log.lines().back();
}

TEST(HttpGet, VerifiesTheServersCertificate) {
  LogCapture log;
  // No ca_pem is given below, so nothing vouches for this certificate and the handshake has to
  // fail.
  sw::test::LoopbackServer server([](const sw::test::ReceivedRequest&,
                                     sw::test::Connection& c) { c.write(sw::test::http_response(200, "secret")); },
                                  sw::test::TlsIdentity::self_signed());
  // Reading the system's roots may outlast the 5 s connect limit on a loaded machine.
  sw::HttpOptions patient;
  patient.limits = sw::fw::net::Limits{60s, 60s, 120s};
  const auto r = sw::http_get(server.url("/"), patient);
  ASSERT_FALSE(r.ok()) << "a self-signed certificate was accepted";
  EXPECT_TRUE(starts(r.error().message, "HTTP error: ")) << sw::test::failure(r);
  EXPECT_NE(r.error().message.find("certificate"), std::string::npos) << sw::test::failure(r);
  // The request itself was not sent, so its path and headers did not reach a server that could not
  // prove its name.
  EXPECT_TRUE(server.requests().empty());
}

// A request made over TLS never continues in the clear, also not through a redirect.
TEST(HttpGet, RefusesARedirectFromHttpsToHttp) {
  LogCapture log;
  HttpFake plain;
  plain.on("/clear", FakeResponse::text("in the clear"));
  const auto identity = sw::test::TlsIdentity::self_signed();
  std::string secure_url;
  sw::test::LoopbackServer secure(
      [&](const sw::test::ReceivedRequest& r, sw::test::Connection& c) {
        // /down leads to the plain server and /up to /safe on this same server, which the last
        // branch answers.
        if (r.target == "/down") {
          c.write(sw::test::http_response(302, "", "text/plain", {"Location: " + plain.url("/clear")}));
        } else if (r.target == "/up") {
          c.write(sw::test::http_response(302, "", "text/plain", {"Location: /safe"}));
        } else {
          c.write(sw::test::http_response(200, "kept private"));
        }
      },
      identity);
  sw::HttpOptions roots;
  // With the server's own certificate as a root the handshake succeeds, so a failure below comes
  // from the redirect rule and not from verification.
  roots.ca_pem = identity.cert_pem;

  const auto down = sw::http_get(secure.url("/down"), roots);
  ASSERT_FALSE(down.ok());
  EXPECT_TRUE(starts(down.error().message, "HTTP error: refused a redirect from https to another scheme"))
      << sw::test::failure(down);
  // An error alone would not be enough: the plain server must not have been contacted at all.
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_TRUE(starts(log.lines().back(), "HTTP FAIL after ")) << log.lines().back();

  const auto same = sw::http_get(secure.url("/up"), roots);
  ASSERT_TRUE(same.ok()) << sw::test::failure(same);
  EXPECT_EQ(same->body, "kept private");
}

TEST(HttpGet, IgnoresProxySettings) {
  // A request sent through either address would not come back with the fake's body, so "direct"
  // proves that both variables were passed over.
  sw::test::ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
  sw::test::ScopedEnv all("ALL_PROXY", "http://127.0.0.1:9");
  HttpFake server;
  server.on("/p", FakeResponse::text("direct"));
  const auto r = sw::http_get(server.url("/p"));
  ASSERT_TRUE(r.ok()) << sw::test::failure(r);
  EXPECT_EQ(r->body, "direct");
}

TEST(HttpGet, EachReadWaitsAtMostFiveSeconds) {
  LogCapture log;
  HttpFake server;
  FakeResponse silent = FakeResponse::text("late");
  silent.delay = 60s;
  server.on("/silent", silent);
  FakeResponse drip = FakeResponse::text(std::string(8, 'd'));
  drip.chunk = 1;
  // The body takes longer than 5 s in all but less than the 10 s allowed for a whole request. It
  // passes only if the wait starts afresh with each byte.
  drip.drip = 900ms;  // 7 s in all, never 5 s without a byte
  server.on("/drip", drip);
  FakeResponse stall = FakeResponse::text(std::string(4, 's'));
  stall.chunk = 2;
  stall.drip = 60s;  // the head arrives, the body stalls
  server.on("/stall", stall);

  const auto late = sw::http_get(server.url("/silent"));
  ASSERT_FALSE(late.ok());
  // The same silence is reported in two ways: before the head arrives it is an HTTP error, and in
  // the stalled body below it is a read error.
  EXPECT_EQ(late.error().message, "HTTP error: timed out: no data received for 5 s");

  const auto dripped = sw::http_get(server.url("/drip"));
  ASSERT_TRUE(dripped.ok()) << sw::test::failure(dripped);
  EXPECT_EQ(dripped->body, std::string(8, 'd'));

  const auto stalled = sw::http_get(server.url("/stall"));
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().message, "Read error: timed out: no data received for 5 s while reading the body");
}

// A blank every 3 s never leaves a read waiting 5 s; the request still ends.
TEST(HttpGet, TheWholeRequestEndsAfterTenSeconds) {
  LogCapture log;
  HttpFake server;
  // At 3 s a byte the 105 bytes would take about five minutes, so only a limit on the whole
  // request can end it in time.
  FakeResponse trickle = FakeResponse::text(std::string(100, ' ') + "2.9.3");
  trickle.chunk = 1;
  trickle.drip = 3s;
  server.on("/trickle", trickle);
  const auto r = sw::http_get(server.url("/trickle"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Read error: timed out: the body was not complete after 10 s");
  EXPECT_EQ(log.lines().back(), "HTTP read body error: timed out: the body was not complete after 10 s");
}

}  // namespace
