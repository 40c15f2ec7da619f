/*
 * Checks redirect resolution as pure string work, then runs whole GETs against a local test server
 * with canned responses. The transfer tests mostly go through one helper that records each head
 * and appends the body, so a test can compare what the sinks saw with what the server logged. The
 * failure tests turn on the kind of error: DownloadFailed when no usable head came, Io when the
 * body broke after it. The stall test shortens the client's time window so that its slow responses
 * fail within seconds.
 */
#include "tests/support/http_server.h"

#include "core/net/http_get.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/stall_window.h"

namespace vq {
namespace {

using testing::CannedResponse;
using testing::TestHttpServer;

// Each row is resolved by itself, and a failure prints its base and location, since the rows share
// the same assertions.
TEST(RedirectTarget, ResolvesEveryReferenceForm) {
  struct Case {
    const char* base;
    const char* location;
    const char* expected;
  };
  // The rows also pin smaller rules: the scheme is lower-cased but the host "X" is not, surplus
  // ".." steps stop at the root, a base without a path still gets its "/", and fragments on either
  // side are dropped.
  const Case cases[] = {
      {"http://h:8/a/b/c?q=1", "https://x.example/y", "https://x.example/y"},
      {"http://h:8/a/b/c", "HTTP://X/y", "http://X/y"},
      {"https://h/a/b/c", "//other:9/p?z", "https://other:9/p?z"},
      {"http://h:8/a/b/c?q=1", "/root/file", "http://h:8/root/file"},
      {"http://h:8/a/b/c?q=1", "d", "http://h:8/a/b/d"},
      {"http://h:8/a/b/c", "./d/e", "http://h:8/a/b/d/e"},
      {"http://h:8/a/b/c", "../d", "http://h:8/a/d"},
      {"http://h:8/a/b/c", "../../../../d", "http://h:8/d"},
      {"http://h:8/a/b/c", "/x/./y/../z", "http://h:8/x/z"},
      {"http://h:8/a/b/c?q=1", "?r=2", "http://h:8/a/b/c?r=2"},
      {"http://h:8/a/b/c?q=1", "#frag", "http://h:8/a/b/c?q=1"},
      {"http://h:8", "next", "http://h:8/next"},
      {"http://h:8/a/b/c#old", "d#new", "http://h:8/a/b/d"},
  };
  for (const Case& c : cases) {
    auto target = redirect_target(c.base, c.location);
    // An assert, because reading the value of a failed result below would be invalid.
    ASSERT_TRUE(target.ok()) << c.base << " + " << c.location << ": " << target.error().message;
    EXPECT_EQ(*target, c.expected) << c.base << " + " << c.location;
  }
}

TEST(RedirectTarget, RefusesDowngradeAndForeignSchemes) {
  auto down = redirect_target("https://secure.example/a", "http://plain.example/b");
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error().message, "refusing redirect from https to http: http://plain.example/b");

  // The downgrade rule is about the scheme, whatever its case.
  EXPECT_FALSE(redirect_target("https://secure.example/a", "HTTP://plain.example/b").ok());
  // Upgrades and same-scheme steps are fine.
  EXPECT_TRUE(redirect_target("http://plain.example/a", "https://secure.example/b").ok());
  // "/b" has no scheme of its own and inherits https, so it is no downgrade.
  EXPECT_TRUE(redirect_target("https://secure.example/a", "/b").ok());

  // This URL has an empty host as well; the expected message shows that the scheme is checked
  // first.
  auto file = redirect_target("http://h/a", "file:///etc/passwd");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message, "unsupported redirect URL scheme: file:///etc/passwd");
  EXPECT_FALSE(redirect_target("http://h/a", "ftp://h/x").ok());
}

// Heads are kept in a list rather than a single slot, so that tests can tell no call, one call and
// repeated calls apart.
struct Received {
  std::vector<HttpGetHead> heads;
  std::string body;
};

// Both sinks accept everything, so an error from this helper comes from the transfer and not from
// a sink. The block is copied into `out.body`, as the view is only lent for the call.
Status get(const std::string& url, Received& out,
           const std::optional<std::string>& range = std::nullopt) {
  return http_get_following_redirects(
      url, range,
      [&](const HttpGetHead& head) -> Status {
        out.heads.push_back(head);
        return Ok{};
      },
      [&](std::string_view block) -> Status {
        out.body.append(block);
        return Ok{};
      });
}

TEST(HttpGetFollowingRedirects, RangeIsSentOnEveryRequestAndHeadIsReported) {
  TestHttpServer server;
  server.route("/start", {302, {{"Location", "/part"}}, "", std::nullopt, false});
  server.route("/part", {206, {}, "tail-bytes", std::nullopt, false});

  Received got;
  ASSERT_TRUE(get(server.url("/start"), got, "bytes=10-").ok());
  // One head for two requests: the 302 must not reach the sink.
  ASSERT_EQ(got.heads.size(), 1u);
  EXPECT_EQ(got.heads[0].status, 206);
  EXPECT_EQ(got.heads[0].url, server.url("/part"));
  // "tail-bytes" is 10 bytes long. The header is compared as text, because it is handed over
  // unparsed.
  EXPECT_EQ(got.heads[0].content_length, std::optional<std::string>("10"));
  EXPECT_EQ(got.body, "tail-bytes");

  const auto requests = server.requests();
  // One request for the redirect and one for its target; the loop below then checks the headers of
  // both.
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headers.at("range"), "bytes=10-");
    // A ranged body must arrive as stored, or the resumed bytes would not fit.
    EXPECT_EQ(request.headers.count("accept-encoding"), 0u);
  }
}

TEST(HttpGetFollowingRedirects, PlainRequestAcceptsGzipAndSendsNoRange) {
  TestHttpServer server;
  server.route("/doc", {200, {}, "x", std::nullopt, false});
  Received got;
  ASSERT_TRUE(get(server.url("/doc"), got).ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.count("range"), 0u);
  // The exact value matters: gzip is the one encoding that the client decodes.
  EXPECT_EQ(requests[0].headers.at("accept-encoding"), "gzip");
}

TEST(HttpGetFollowingRedirects, NoContentLengthIsNone) {
  TestHttpServer server;
  // The final true makes the server leave out Content-Length, so the body ends when the connection
  // closes.
  server.route("/stream", {200, {}, "until-close", std::nullopt, true});
  Received got;
  ASSERT_TRUE(get(server.url("/stream"), got).ok());
  ASSERT_EQ(got.heads.size(), 1u);
  EXPECT_FALSE(got.heads[0].content_length.has_value());
  EXPECT_EQ(got.body, "until-close");
}

TEST(HttpGetFollowingRedirects, SinkErrorsComeBackUnchanged) {
  TestHttpServer server;
  server.route("/doc", {200, {}, std::string(100000, 'x'), std::nullopt, false});

  auto head_refused = http_get_following_redirects(
      server.url("/doc"), std::nullopt,
      [](const HttpGetHead&) -> Status { return invalid_argument("head refused"); },
      [](std::string_view) -> Status {
        // Reached only if the transfer went on after the head sink had refused it.
        ADD_FAILURE() << "body after a refused head";
        return Ok{};
      });
  ASSERT_FALSE(head_refused.ok());
  // Comparing the whole formatted text shows that nothing, such as the URL, was added to the
  // sink's error.
  EXPECT_EQ(format_manager_error(head_refused.error()), "head refused");

  size_t blocks = 0;
  auto body_refused = http_get_following_redirects(
      server.url("/doc"), std::nullopt, [](const HttpGetHead&) -> Status { return Ok{}; },
      [&](std::string_view) -> Status {
        ++blocks;
        return invalid_argument("disk full");
      });
  ASSERT_FALSE(body_refused.ok());
  EXPECT_EQ(format_manager_error(body_refused.error()), "disk full");
  // A refused block must end the transfer, so the sink may not be called a second time.
  EXPECT_EQ(blocks, 1u);
}

TEST(HttpGetFollowingRedirects, BodyCutShortIsAnIoErrorOnTheUrl) {
  TestHttpServer server;
  // The response announces 1000 bytes but sends the 9 of "only-part", so the transfer breaks after
  // a valid head.
  server.route("/short", {200, {}, "only-part", size_t{1000}, false});
  Received got;
  auto status = get(server.url("/short"), got);
  ASSERT_FALSE(status.ok());
  const auto* io = status.error().as<err::Io>();
  // as<>() gives a null pointer for another kind of error, so this has to stop the test before
  // `io` is used.
  ASSERT_NE(io, nullptr) << format_manager_error(status.error());
  EXPECT_EQ(path_text(io->path), server.url("/short"));

  // The URL is UTF-8 text and stays so as the error's path on every build
  // (the fragment is not sent, so the same route answers).
  const std::string accented = server.url("/short") + "#caf\xC3\xA9";
  Received again;
  auto failed = get(accented, again);
  ASSERT_FALSE(failed.ok());
  const auto* accented_io = failed.error().as<err::Io>();
  ASSERT_NE(accented_io, nullptr) << format_manager_error(failed.error());
  // The path keeps the fragment and its two-byte "é", because the error is built from the URL as
  // passed and not from what was sent.
  EXPECT_EQ(path_text(accented_io->path), accented);
}

TEST(HttpGetFollowingRedirects, UnreachableServerIsDownloadFailed) {
  const std::string url =
      "http://127.0.0.1:" + std::to_string(TestHttpServer::unused_port()) + "/x";
  Received got;
  auto status = get(url, got);
  ASSERT_FALSE(status.ok());
  const auto* failed = status.error().as<err::DownloadFailed>();
  ASSERT_NE(failed, nullptr) << format_manager_error(status.error());
  EXPECT_EQ(failed->url, url);
  EXPECT_FALSE(failed->source.message.empty());
  // With no connection there is no answer, so the head sink must not have run.
  EXPECT_TRUE(got.heads.empty());
}

TEST(HttpGetFollowingRedirects, TlsToAPlainServerFailsTheHandshake) {
  TestHttpServer server;
  server.route("/doc", {200, {}, "plain", std::nullopt, false});
  // Built by hand to pair https with the port of a server that speaks plain HTTP. The handshake
  // fails before any head, which makes this a failed request and not a broken body.
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/doc";
  Received got;
  auto status = get(url, got);
  ASSERT_FALSE(status.ok());
  const auto* failed = status.error().as<err::DownloadFailed>();
  ASSERT_NE(failed, nullptr) << format_manager_error(status.error());
  EXPECT_EQ(failed->url, url);
  EXPECT_FALSE(failed->source.message.empty());
  EXPECT_TRUE(got.heads.empty());
}

// A document or an artifact alike: the transfer fails once a window passes
// with fewer than 1 KiB, before the head (the request fails) or inside the
// body (the body cannot be read). The window is shortened to a second here.
TEST(HttpGetFollowingRedirects, TransferThatMovesTooLittleInAWindowStalls) {
  using std::chrono::milliseconds;
  // Set up before the first transfer, so that each case below runs under the one-second window.
  const testing::ShortStallWindow window(milliseconds(1000));
  // The same text is expected from both kinds of failure; only the error type around it differs.
  const std::string stall = "the transfer stalled: fewer than 1024 bytes arrived in 1 second";
  // 160 bytes a second stays far below the 1024 needed per window. The flag chooses whether a
  // length is announced, because the rule must hold with and without one.
  auto drip = [](bool announced) {
    CannedResponse response{200, {}, std::string(8192, 'd'), std::nullopt, !announced};
    response.drip_bytes = 16;  // 160 bytes a second
    response.drip_pause = milliseconds(100);
    return response;
  };
  CannedResponse silent{200, {}, "late", std::nullopt, false};
  silent.head_delay = milliseconds(20'000);
  CannedResponse mute_body{200, {}, std::string(8192, 'm'), std::nullopt, false};
  // One drip holds the whole 8192-byte body, and the 20-second pause outlasts the window twenty
  // times over.
  mute_body.drip_bytes = 8192;
  mute_body.drip_pause = milliseconds(20'000);
  // Well above the rule, in bursts with pauses between them.
  CannedResponse bursts{200, {}, std::string(6 * 1536, 'b'), std::nullopt, false};
  // About four bursts fall into one window, some 6144 bytes against the 1024 required. Six bursts
  // take longer than a second in all, so the transfer outlives at least one window and still has
  // to pass.
  bursts.drip_bytes = 1536;
  bursts.drip_pause = milliseconds(250);
  struct Case {
    const char* name;
    CannedResponse response;
    enum { Passes, RequestFails, BodyFails } outcome;
  };
  const Case cases[] = {
      {"server that never answers", silent, Case::RequestFails},
      {"head, then silence", mute_body, Case::BodyFails},
      {"drip with a length", drip(true), Case::BodyFails},
      {"drip without a length", drip(false), Case::BodyFails},
      {"slow but steady", bursts, Case::Passes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server per case, so that "/doc" answers with that case's response alone.
    TestHttpServer server;
    server.route("/doc", c.response);
    Received got;
    const auto began = std::chrono::steady_clock::now();
    Status status = get(server.url("/doc"), got);
    const auto took = std::chrono::steady_clock::now() - began;
    if (c.outcome == Case::Passes) {
      ASSERT_TRUE(status.ok()) << format_manager_error(status.error());
      EXPECT_EQ(got.body, c.response.body);
      continue;
    }
    ASSERT_FALSE(status.ok());
    if (c.outcome == Case::RequestFails) {
      const auto* failed = status.error().as<err::DownloadFailed>();
      ASSERT_NE(failed, nullptr) << format_manager_error(status.error());
      EXPECT_EQ(failed->source.message, stall);
      EXPECT_TRUE(got.heads.empty());
    } else {
      const auto* io = status.error().as<err::Io>();
      ASSERT_NE(io, nullptr) << format_manager_error(status.error());
      // An Io error is shown as its path, here the requested URL, followed by the cause.
      EXPECT_EQ(format_manager_error(status.error()), server.url("/doc") + ": " + stall);
      // Some bytes may have reached the sink before the stall, so the size is only bounded from
      // above.
      EXPECT_LT(got.body.size(), c.response.body.size());
    }
    // Ended by the rule, not by the server: the drip would take 5 s.
    EXPECT_LT(took, milliseconds(4000));
  }
}

}  // namespace
}  // namespace vq
