// The HTTP client's policy options, as each user sets them.
#include <gtest/gtest.h>

#include "framework/net/client.hpp"
#include "support/http_fake.hpp"
#include "support/shell.hpp"
#include "support/tls_fake.hpp"

namespace {

namespace net = sw::fw::net;
using sw::test::FakeRequest;
using sw::test::FakeResponse;
using sw::test::HttpFake;
using sw::test::ScopedEnv;

// The two limits of 2 s keep a hung exchange from stalling the suite. The third limit, the total,
// stays at its default here; TheTotalLimitEndsATrickle sets it.
net::Request get(const std::string& url) {
  net::Request req;
  req.url = url;
  req.limits = {std::chrono::seconds(2), std::chrono::seconds(2)};
  return req;
}

TEST(NetClient, TheEnvironmentsProxyServesOtherHostsOnlyAndNoneGoesDirect) {
  HttpFake proxy;
  // The reply repeats the request target, so the body proves both that the proxy answered and that
  // it was given the absolute URL rather than just "/x".
  proxy.otherwise([](const FakeRequest& r) { return FakeResponse::text("via proxy " + r.target); });
  HttpFake direct;
  direct.on("/here", FakeResponse::text("direct"));
  ScopedEnv http_proxy("http_proxy", proxy.base());
  // An exception list inherited from the surrounding environment, in either spelling, could send
  // the first request past the proxy.
  ScopedEnv no_proxy("no_proxy", std::nullopt);
  ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);

  // Names under .invalid are reserved and never resolve, so a good answer can only have come
  // through the proxy.
  const auto far = net::perform(get("http://sw-test.invalid/x"));
  ASSERT_TRUE(far.ok()) << sw::test::failure(far);
  EXPECT_EQ(far->body, "via proxy http://sw-test.invalid/x");

  const auto near = net::perform(get(direct.url("/here")));  // this computer: never through the proxy
  ASSERT_TRUE(near.ok()) << sw::test::failure(near);
  EXPECT_EQ(near->body, "direct");

  // The URL that just worked now has to be resolved by the client itself, which fails as a
  // transport error. The single request the proxy has counted by the end is the first one, so
  // neither the local request nor this one reached it.
  auto none = get("http://sw-test.invalid/x");
  none.proxy = net::Proxy::None;
  const auto refused = net::perform(none);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().cause, net::Cause::Transport);
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(NetClient, RedirectsAsThePolicySays) {
  // The chain /a, /b, /c takes two redirects and mixes the default status, 302, with a 307. /plain
  // needs only one redirect, but it leads to a second server.
  HttpFake server;
  server.on("/a", FakeResponse::redirect("/b"));
  server.on("/b", FakeResponse::redirect("/c", 307));
  server.on("/c", FakeResponse::text("end"));
  HttpFake other;
  other.on("/x", FakeResponse::text("elsewhere"));
  server.on("/plain", FakeResponse::redirect(other.url("/x")));
  struct Case {
    std::string path;
    net::Redirects redirects;
    std::string body;                 // the reply's, or
    std::optional<net::Cause> cause;  // the failure's
    // Only the row that follows nothing sets its own status. The rows that reach a final page rely
    // on 200, and the failing rows don't look at it.
    long status = 200;
  };
  // The first number is how many redirects may be followed, and the flag says whether plain http
  // targets are acceptable. From /a, a maximum of 2 reaches "end", while 1 runs out at /b and
  // fails as Transport. With the flag off, even a sufficient maximum fails, as RedirectRefused,
  // because both fakes speak plain http.
  const Case cases[] = {
      {"/a", {0, false}, "", std::nullopt, 302},  // a redirect is the final answer
      {"/a", {2, true}, "end", std::nullopt},
      {"/a", {1, true}, "", net::Cause::Transport},
      {"/a", {2, false}, "", net::Cause::RedirectRefused},  // to https only
      {"/plain", {5, false}, "", net::Cause::RedirectRefused},
      {"/plain", {5, true}, "elsewhere", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " max " + std::to_string(c.redirects.max));
    auto req = get(server.url(c.path));
    req.redirects = c.redirects;
    const auto r = net::perform(req);
    if (c.cause) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().cause, *c.cause) << r.error().message;
      // A failed redirect reports no head, although the server did answer with one; a caller can't
      // read a 302 from the error.
      EXPECT_FALSE(r.error().head);
    } else {
      ASSERT_TRUE(r.ok()) << sw::test::failure(r);
      EXPECT_EQ(r->head.status, c.status);
      EXPECT_EQ(r->body, c.body);
      // An empty expected body marks the row where nothing was followed, hence 0. Otherwise /a
      // counts 2 redirects and /plain counts 1.
      EXPECT_EQ(r->head.redirects, c.body.empty() ? 0 : c.path == "/a" ? 2 : 1);
    }
  }
}

TEST(NetClient, ABodyThatFailsKeepsItsHead) {
  HttpFake server;
  // The head promises 1000 bytes with status 500, and the connection ends after 100. The cause is
  // then the broken transfer, while the status the server gave remains readable in the error's
  // head.
  FakeResponse cut = FakeResponse::text(std::string(1000, 'c'), 500);
  cut.cut_after = 100;
  server.on("/cut", cut);
  server.on("/big", FakeResponse::text(std::string(2000, 'b')));
  const auto broken = net::perform(get(server.url("/cut")));
  ASSERT_FALSE(broken.ok());
  ASSERT_TRUE(broken.error().head);
  EXPECT_EQ(broken.error().head->status, 500);
  EXPECT_EQ(broken.error().cause, net::Cause::Transport);

  // The cap is inclusive: a body of 2000 bytes fails with a maximum of 1999 and passes with 2000.
  // The message quotes the cap, not the body's length, and the head is kept as for a cut body.
  auto capped = get(server.url("/big"));
  capped.max_body = 1999;
  const auto big = net::perform(capped);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().cause, net::Cause::TooLarge);
  EXPECT_EQ(big.error().message, "the answer is longer than 1999 bytes");
  ASSERT_TRUE(big.error().head);
  EXPECT_EQ(big.error().head->status, 200);
  capped.max_body = 2000;
  EXPECT_TRUE(net::perform(capped).ok());
}

}  // namespace

namespace {

TEST(NetClient, RefusesHeaderLinesHoldingControlCharacters) {
  HttpFake server;
  server.on("/h", FakeResponse::text("ok"));
  struct Case {
    std::string line;
    std::string named;  // what the refusal names
  };
  // Line breaks could end the header early and start another header or request, but other control
  // characters are refused too, even a tab. The NUL row passes its length, 10, because a plain
  // literal would end at the NUL and lose the "b". The last two rows get only "a header": in one
  // the name itself is broken, and in the other there is no colon, so quoting the line would
  // reveal the key.
  const Case cases[] = {
      {"Authorization: Bearer KEY\r\nX-Injected: yes", "the header Authorization"},
      {"Authorization: Bearer KEY\nX-Injected: yes", "the header Authorization"},
      {"Authorization: Bearer KEY\r\n\r\nGET /other HTTP/1.1", "the header Authorization"},
      {"Authorization: Bearer KEY\r", "the header Authorization"},
      {std::string("X-Key: a\0b", 10), "the header X-Key"},
      {"X-Key: a\tb", "the header X-Key"},
      {"X-Key: a\x1b[31mb", "the header X-Key"},
      {"X-Key: a\x7f", "the header X-Key"},
      {"X-\nInjected: yes", "a header"},
      {"Bearer KEY\r\n", "a header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto req = get(server.url("/h"));
    // A good line comes first, so the test also shows that one bad line stops the whole request
    // rather than just being dropped.
    req.headers = {"X-Fine: 周报", c.line};
    const auto r = net::perform(req);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().cause, net::Cause::HeaderRefused);
    EXPECT_EQ(r.error().message, "refused " + c.named + ": it holds a control character");
    EXPECT_EQ(r.error().message.find("KEY"), std::string::npos) << "the value stays out of the message";
  }
  EXPECT_TRUE(server.requests().empty()) << "nothing was sent";

  // Bytes of UTF-8 text are not control characters: the same kind of line arrives unchanged. This
  // also shows that the refusals above were not due to the server or the path.
  auto fine = get(server.url("/h"));
  fine.headers = {"X-Fine: 周报 and spaces"};
  ASSERT_TRUE(net::perform(fine).ok());
  EXPECT_EQ(server.requests().at(0).header("x-fine"), "周报 and spaces");
}

// A server that sends a byte now and then passes every read limit; the total ends it.
TEST(NetClient, TheTotalLimitEndsATrickle) {
  HttpFake server;
  // One byte every 50 ms would take 5000 s for the whole body, so about 16 bytes have arrived when
  // the 800 ms total runs out.
  FakeResponse trickle = FakeResponse::text(std::string(100000, ' '));
  trickle.chunk = 1;
  trickle.drip = std::chrono::milliseconds(50);
  server.on("/trickle", trickle);
  FakeResponse late = FakeResponse::text("late");
  // The head is held back for 60 s, so here the total runs out before any status is known.
  late.delay = std::chrono::seconds(60);
  server.on("/late", late);
  server.on("/quick", FakeResponse::text("quick"));

  auto limited = [&](const std::string& path) {
    auto req = get(server.url(path));
    // The first two limits, 5 s and 30 s, lie far above the total of 800 ms, so only the total can
    // end these exchanges.
    req.limits = {std::chrono::seconds(5), std::chrono::seconds(30), std::chrono::milliseconds(800)};
    return net::perform(req);
  };
  const auto body = limited("/trickle");
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().cause, net::Cause::Overdue) << body.error().message;
  EXPECT_EQ(body.error().message, "Timeout was reached: the exchange took longer than 800 ms");
  ASSERT_TRUE(body.error().head) << "it broke off in the body";
  EXPECT_EQ(body.error().head->status, 200);

  const auto head = limited("/late");
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().cause, net::Cause::Overdue) << head.error().message;
  // Whether the head is present tells a caller how far the exchange got: it is there for /trickle
  // and missing for /late, with the same cause.
  EXPECT_FALSE(head.error().head);

  const auto quick = limited("/quick");
  ASSERT_TRUE(quick.ok()) << sw::test::failure(quick);
  EXPECT_EQ(quick->body, "quick");
}

TEST(NetClient, ACertificateThatIsNotTrustedIsItsOwnCause) {
  sw::test::LoopbackServer server([](const sw::test::ReceivedRequest&,
                                     sw::test::Connection& c) { c.write(sw::test::http_response(200, "secret")); },
                                  sw::test::TlsIdentity::self_signed());
  auto req = get(server.url("/"));
  req.limits = {std::chrono::seconds(60), std::chrono::seconds(60)};  // reading the system's roots may be slow
  const auto r = net::perform(req);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().cause, net::Cause::Certificate) << r.error().message;
  // The client gives up during the TLS handshake, before it sends the request, so neither the URL
  // nor any header reaches a server it could not verify.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
