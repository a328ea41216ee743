// The HTTP client's policy options, as each user sets them.
#include <gtest/gtest.h>

#include "framework/net/client.hpp"
#include "support/http_fake.hpp"
#include "support/shell.hpp"

namespace {

namespace net = sw::fw::net;
using sw::test::FakeRequest;
using sw::test::FakeResponse;
using sw::test::HttpFake;
using sw::test::ScopedEnv;

net::Request get(const std::string& url) {
  net::Request req;
  req.url = url;
  req.limits = {std::chrono::seconds(2), std::chrono::seconds(2)};
  return req;
}

TEST(NetClient, TheEnvironmentsProxyServesOtherHostsOnlyAndNoneGoesDirect) {
  HttpFake proxy;
  proxy.otherwise([](const FakeRequest& r) { return FakeResponse::text("via proxy " + r.target); });
  HttpFake direct;
  direct.on("/here", FakeResponse::text("direct"));
  ScopedEnv http_proxy("http_proxy", proxy.base());
  ScopedEnv no_proxy("no_proxy", std::nullopt);
  ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);

  const auto far = net::perform(get("http://sw-test.invalid/x"));
  ASSERT_TRUE(far.ok()) << sw::test::failure(far);
  EXPECT_EQ(far->body, "via proxy http://sw-test.invalid/x");

  const auto near = net::perform(get(direct.url("/here")));  // this computer: never through the proxy
  ASSERT_TRUE(near.ok()) << sw::test::failure(near);
  EXPECT_EQ(near->body, "direct");

  auto none = get("http://sw-test.invalid/x");
  none.proxy = net::Proxy::None;
  const auto refused = net::perform(none);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().cause, net::Cause::Transport);
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(NetClient, RedirectsAsThePolicySays) {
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
    long status = 200;
  };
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
      EXPECT_FALSE(r.error().head);
    } else {
      ASSERT_TRUE(r.ok()) << sw::test::failure(r);
      EXPECT_EQ(r->head.status, c.status);
      EXPECT_EQ(r->body, c.body);
      EXPECT_EQ(r->head.redirects, c.body.empty() ? 0 : c.path == "/a" ? 2 : 1);
    }
  }
}

TEST(NetClient, ABodyThatFailsKeepsItsHead) {
  HttpFake server;
  FakeResponse cut = FakeResponse::text(std::string(1000, 'c'), 500);
  cut.cut_after = 100;
  server.on("/cut", cut);
  server.on("/big", FakeResponse::text(std::string(2000, 'b')));
  const auto broken = net::perform(get(server.url("/cut")));
  ASSERT_FALSE(broken.ok());
  ASSERT_TRUE(broken.error().head);
  EXPECT_EQ(broken.error().head->status, 500);
  EXPECT_EQ(broken.error().cause, net::Cause::Transport);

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
