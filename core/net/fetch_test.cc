/*
 * Exercises fetch_url_text from URL to text or typed error. The file half writes real files into a
 * folder made for each test and checks path forms, refusals and byte-exact reads. The HTTP half
 * registers canned responses on a local test server, then fetches them to check redirects, gzip
 * decoding, the size cap and UTF-8 repair. Expected errors are compared by type first, then by
 * path, URL or message.
 */
#include "tests/support/http_server.h"

#include "core/net/fetch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/utf.h"
#include "tests/support/gzip.h"

namespace vq {
namespace {

using testing::CannedResponse;
using testing::gzip;
using testing::TestHttpServer;

// The fourth field is the declared length; with none set, the response makes no claim that differs
// from its body.
CannedResponse ok(std::string body) { return {200, {}, std::move(body), std::nullopt, false}; }
CannedResponse gzipped(const std::string& body) {
  return {200, {{"Content-Encoding", "gzip"}}, gzip(body), std::nullopt, false};
}
CannedResponse status(int code) { return {code, {}, "error page", std::nullopt, false}; }
CannedResponse redirect(int code, const std::string& location) {
  return {code, {{"Location", location}}, "moved", std::nullopt, false};
}

// Gives the size in place of the text on success, so a failed assertion on a body of several
// megabytes stays readable.
std::string message_of(const Result<std::string>& result) {
  return result.ok() ? "<ok: " + std::to_string(result->size()) + " bytes>"
                     : format_manager_error(result.error());
}

// --- file URLs -------------------------------------------------------------

TEST(FileUrlToPath, FollowsTheUrlForms) {
  struct Case {
    const char* url;
    const char* path;
  };
  const Case cases[] = {
      {"file:///C:/docs/catalog.json", "C:/docs/catalog.json"},
      {"file://localhost/C:/docs/catalog.json", "C:/docs/catalog.json"},
      {"file://C:/docs/catalog.json", "C:/docs/catalog.json"},
      {"file:///dir/x", "/dir/x"},
      {"file://localhost/dir/x", "dir/x"},
      {"file://dir/x", "dir/x"},
      {"file://x", "x"},
      {"file://server/share/x", "server/share/x"},
      {"file:///dir/a%20b.json?v=1#top", "/dir/a%20b.json?v=1#top"},
      {"file://", ""},
      {"file:///c:", "c:"},
      {"file:///1:/x", "/1:/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_url_to_path(c.url), std::optional<std::string>(c.path)) << c.url;
  }
  for (const char* other : {"http://h/x", "FILE:///x", "file:/x", "C:/x", ""}) {
    EXPECT_EQ(file_url_to_path(other), std::nullopt) << other;
  }
}

TEST(IsNetworkOrDevicePath, TwoLeadingSlashesOfAnyKind) {
  // Each pair of backslashes in a literal is one character, so "\\\\server" begins with two of
  // them. Mixed pairs count as well.
  for (const char* path : {"//server/share/x", "\\\\server\\share\\x", "/\\server", "\\/server",
                           "\\\\?\\C:\\x", "\\\\.\\pipe\\x"}) {
    EXPECT_TRUE(is_network_or_device_path(path)) << path;
  }
  // Escapes are never decoded, so they name local folders such as "%2F%2Fq".
  for (const char* path : {"", "/", "/tmp/x", "C:/x", "C:\\x", "dir/x", "%2Fx", "a//b",
                           "%5C%5Cserver/share", "%2F%2Fserver/share", "/%2Fserver"}) {
    EXPECT_FALSE(is_network_or_device_path(path)) << path;
  }
}

class FetchFileTest : public ::testing::Test {
 protected:
  // The test name keeps the folders of different tests apart. The seed can repeat between runs, so
  // a folder left by an interrupted run is deleted before the new one is made.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vq-fetch-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const std::string& name, const std::string& data) {
    const auto path = dir_ / name;
    // Binary mode keeps Windows from turning "\n" into "\r\n", which would break the byte-exact
    // comparisons. The stream is a temporary, closed at the end of this statement, so the data is
    // in the file before the path is returned.
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  // file:///tmp/... here, file:///C:/... on Windows.
  static std::string url_of(const std::filesystem::path& path) {
    // Nothing is percent-escaped here: a file named "a%20b.json" must appear in the URL exactly
    // so. The text must not be empty, because its first character is read below.
    std::string text = os::path_to_utf8(path);
    for (char& c : text) {
      if (c == '\\') c = '/';
    }
    return "file://" + std::string(text.front() == '/' ? "" : "/") + text;
  }

  std::filesystem::path dir_;
};

TEST_F(FetchFileTest, ReadsTheFileAsItIsWithItsByteOrderMark) {
  // A byte-order mark, a two-byte character and a "\r\n" ending: each would change under a read
  // that strips, converts or translates.
  const std::string text = "\xEF\xBB\xBF{\"k\": \"caf\xC3\xA9\"}\r\n";
  const auto path = write("doc.json", text);
  auto got = fetch_url_text(url_of(path));
  ASSERT_TRUE(got.ok()) << message_of(got);
  EXPECT_EQ(*got, text);
}

TEST_F(FetchFileTest, PercentEscapesStayLiteral) {
  // Both names exist, so a decoding reader would not fail but return "decoded", which the last
  // check tells apart.
  write("a%20b.json", "literal");
  write("a b.json", "decoded");
  auto got = fetch_url_text(url_of(dir_ / "a%20b.json"));
  ASSERT_TRUE(got.ok()) << message_of(got);
  EXPECT_EQ(*got, "literal");
}

TEST_F(FetchFileTest, InvalidUtf8IsAnInvalidDataIoError) {
  // The byte 0xFF cannot occur anywhere in UTF-8. A file is refused for it, whereas an HTTP body
  // has such bytes replaced.
  const auto path = write("bad.json", "{\"k\": \"\xFF\"}");
  auto got = fetch_url_text(url_of(path));
  ASSERT_FALSE(got.ok());
  const auto* io = got.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << message_of(got);
  EXPECT_EQ(io->source.kind, os::IoKind::InvalidData);
  EXPECT_EQ(io->source.message, "stream did not contain valid UTF-8");
  // The expected path is derived from the URL again, so its separators match those the fetch saw,
  // on Windows too.
  EXPECT_EQ(io->path, os::path_from_utf8(*file_url_to_path(url_of(path))));
}

TEST_F(FetchFileTest, MissingFileFolderAndEmptyPathAreIoErrors) {
  const std::string missing = url_of(dir_ / "missing.json");
  auto got = fetch_url_text(missing);
  ASSERT_FALSE(got.ok());
  const auto* io = got.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << message_of(got);
  EXPECT_EQ(io->source.kind, os::IoKind::NotFound);
  EXPECT_EQ(io->path, os::path_from_utf8(*file_url_to_path(missing)));

  for (const std::string& url : {url_of(dir_), std::string("file://")}) {
    auto failed = fetch_url_text(url);
    ASSERT_FALSE(failed.ok()) << url;
    EXPECT_TRUE(failed.error().is<err::Io>()) << url << ": " << message_of(failed);
  }
}

TEST(FetchFileUrl, NetworkAndDevicePathsAreRefusedBeforeAnyOpen) {
  for (const char* url : {"file:////server/share/catalog.json", "file://\\\\server\\share\\c.json",
                          "file:///\\\\server\\share", "file://localhost///server/share/x",
                          "file://\\\\?\\C:\\c.json", "file://\\\\.\\pipe\\c"}) {
    auto got = fetch_url_text(url);
    ASSERT_FALSE(got.ok()) << url;
    const auto* io = got.error().as<err::Io>();
    ASSERT_NE(io, nullptr) << url << ": " << message_of(got);
    // A failed open would be an Io error too; this text is what shows that the path was refused by
    // its form.
    EXPECT_EQ(io->source.message, "network and device paths are not read from file URLs") << url;
    EXPECT_EQ(io->path, os::path_from_utf8(*file_url_to_path(url))) << url;
  }
}

// What is opened is the path as written, escapes and all: "%2F%2Fq" is a
// plain relative folder, read like any other.
TEST_F(FetchFileTest, EscapedSlashesNameALocalFolder) {
  std::filesystem::create_directories(dir_ / "%2F%2Fq");
  write("%2F%2Fq/c.json", "escaped folder");
  std::filesystem::create_directories(dir_ / "%5C%5Cq");
  write("%5C%5Cq/c.json", "escaped backslashes");
  const auto previous = std::filesystem::current_path();
  // The URLs below name relative paths, so they resolve only from inside the test folder. The old
  // directory is restored before the first assertion: a failing ASSERT returns at once and would
  // leave the process in a folder that TearDown deletes.
  std::filesystem::current_path(dir_);
  auto slashes = fetch_url_text("file://%2F%2Fq/c.json");
  auto backslashes = fetch_url_text("file://%5C%5Cq/c.json");
  std::filesystem::current_path(previous);
  ASSERT_TRUE(slashes.ok()) << message_of(slashes);
  EXPECT_EQ(*slashes, "escaped folder");
  ASSERT_TRUE(backslashes.ok()) << message_of(backslashes);
  EXPECT_EQ(*backslashes, "escaped backslashes");
}

TEST(FetchUrlText, OtherSchemesAreUnsupported) {
  for (const char* url :
       {"FILE:///C:/x.json", "HTTP://h/x", "Https://h/x", "ftp://h/x", "C:\\games\\catalog.json",
        "/tmp/catalog.json", "htt", "file:/x", "", " http://h/x"}) {
    auto got = fetch_url_text(url);
    ASSERT_FALSE(got.ok()) << url;
    ASSERT_TRUE(got.error().is<err::InvalidCatalog>()) << url << ": " << message_of(got);
    EXPECT_EQ(format_manager_error(got.error()),
              std::string("unsupported download URL scheme: ") + url);
  }
}

// --- HTTP ------------------------------------------------------------------

class FetchHttpTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so routes and recorded requests never carry
  // over from one to the next.
  TestHttpServer server_;
};

TEST_F(FetchHttpTest, ReturnsTheBody) {
  server_.route("/catalog.json", ok("{\"schema\": \"x\"}"));
  auto got = fetch_url_text(server_.url("/catalog.json"));
  ASSERT_TRUE(got.ok()) << message_of(got);
  EXPECT_EQ(*got, "{\"schema\": \"x\"}");
}

TEST_F(FetchHttpTest, ErrorStatusesNameEachUrlOnce) {
  server_.route("/missing", status(404));
  server_.route("/broken", status(500));
  // The Location is a bare path, yet the expected message has the full URL, so the text must come
  // from the resolved address.
  server_.route("/moved", redirect(302, "/missing"));
  struct Case {
    std::string path;
    std::string client_text;
  };
  const Case cases[] = {
      {"/missing", "status code 404"},
      {"/broken", "status code 500"},
      {"/moved", "redirected to " + server_.url("/missing") + ": status code 404"},
  };
  for (const Case& c : cases) {
    const std::string url = server_.url(c.path);
    auto got = fetch_url_text(url);
    ASSERT_FALSE(got.ok()) << c.path;
    const auto* failed = got.error().as<err::DownloadFailed>();
    ASSERT_NE(failed, nullptr) << message_of(got);
    // The error keeps the URL that was asked for, even after a redirect; the final address appears
    // only inside the message. For "/moved" the formatted text therefore holds two different URLs,
    // each once.
    EXPECT_EQ(failed->url, url);
    EXPECT_EQ(failed->source.message, c.client_text);
    EXPECT_EQ(format_manager_error(got.error()), url + ": " + c.client_text);
  }
}

TEST_F(FetchHttpTest, FollowsFourRedirectsAndFailsOnTheFifth) {
  // /a1 -> /a2 -> /a3 -> /a4 -> /done: four redirects followed.
  for (int i = 1; i <= 4; ++i) {
    // This chain alternates 301 and 307, the next one 302 and 308, so the four codes count toward
    // the same limit. Locations here are full URLs except the last; the second chain uses bare
    // paths throughout.
    server_.route(
        "/a" + std::to_string(i),
        redirect(i % 2 ? 301 : 307, i == 4 ? "/done" : server_.url("/a" + std::to_string(i + 1))));
  }
  // /b1 -> ... -> /b5 -> /done: the fifth redirect response fails.
  for (int i = 1; i <= 5; ++i) {
    server_.route("/b" + std::to_string(i),
                  redirect(i % 2 ? 302 : 308, i == 5 ? "/done" : "/b" + std::to_string(i + 1)));
  }
  server_.route("/done", ok("arrived"));

  auto four = fetch_url_text(server_.url("/a1"));
  ASSERT_TRUE(four.ok()) << message_of(four);
  EXPECT_EQ(*four, "arrived");

  const std::string url = server_.url("/b1");
  auto five = fetch_url_text(url);
  ASSERT_FALSE(five.ok());
  ASSERT_TRUE(five.error().is<err::DownloadFailed>()) << message_of(five);
  EXPECT_EQ(format_manager_error(five.error()), url + ": too many redirects");
  // The fifth redirect response was read but not followed.
  const auto requests = server_.requests();
  // The first chain has already requested "/done", so its mere presence in the log would prove
  // nothing. The last entry does: after "/b5" no further request was sent.
  EXPECT_EQ(requests.back().target, "/b5");
}

TEST_F(FetchHttpTest, RedirectResponsesThatAreNotFollowedAreTheAnswer) {
  // Codes 300, 304 and 399 are not followed, and a 302 without a Location has nowhere to go. All
  // are below 400, so their own bodies come back as a success.
  server_.route("/choices", {300, {}, "pick one", std::nullopt, false});
  server_.route("/nowhere", {302, {}, "no location", std::nullopt, false});
  server_.route("/not-modified", {304, {{"Location", "/done"}}, "", std::nullopt, false});
  server_.route("/odd", {399, {{"Location", "/done"}}, "odd", std::nullopt, false});
  // Exists so that a redirect followed by mistake yields "followed" and fails the body comparison.
  server_.route("/done", ok("followed"));
  const std::pair<const char*, const char*> cases[] = {
      {"/choices", "pick one"},
      {"/nowhere", "no location"},
      {"/not-modified", ""},
      {"/odd", "odd"},
  };
  for (const auto& [path, body] : cases) {
    auto got = fetch_url_text(server_.url(path));
    ASSERT_TRUE(got.ok()) << path << ": " << message_of(got);
    EXPECT_EQ(*got, body) << path;
  }
}

TEST_F(FetchHttpTest, RelativeRedirectsResolveAgainstTheCurrentUrl) {
  // "../v2/catalog.json?fresh=1" climbs out of "/docs/v1/" and gives
  // "/docs/v2/catalog.json?fresh=1". From there "latest.json" replaces the last segment and drops
  // the query. Resolved against the first URL instead, it would be "/docs/v1/latest.json", which
  // has no route.
  server_.route("/docs/v1/catalog.json", redirect(302, "../v2/catalog.json?fresh=1"));
  server_.route("/docs/v2/catalog.json?fresh=1", redirect(301, "latest.json"));
  server_.route("/docs/v2/latest.json", ok("v2"));
  auto got = fetch_url_text(server_.url("/docs/v1/catalog.json"));
  ASSERT_TRUE(got.ok()) << message_of(got);
  EXPECT_EQ(*got, "v2");
}

TEST_F(FetchHttpTest, GzipBodiesAreDecoded) {
  const std::string text = "{\"mods\": [" + std::string(5000, ' ') + "]}";
  server_.route("/gz", gzipped(text));
  auto got = fetch_url_text(server_.url("/gz"));
  ASSERT_TRUE(got.ok()) << message_of(got);
  EXPECT_EQ(*got, text);
}

TEST_F(FetchHttpTest, CorruptGzipIsAnIoErrorOnTheUrl) {
  std::string damaged = gzip(std::string(100000, 'z'));
  // Half of a valid stream begins well and then ends early, so the failure comes during decoding;
  // "not gzip" is already wrong in its first bytes.
  damaged.resize(damaged.size() / 2);
  server_.route("/cut", {200, {{"Content-Encoding", "gzip"}}, damaged, std::nullopt, false});
  server_.route("/junk", {200, {{"Content-Encoding", "gzip"}}, "not gzip", std::nullopt, false});
  for (const char* path : {"/cut", "/junk"}) {
    const std::string url = server_.url(path);
    auto got = fetch_url_text(url);
    ASSERT_FALSE(got.ok()) << path;
    const auto* io = got.error().as<err::Io>();
    ASSERT_NE(io, nullptr) << message_of(got);
    // No local file is involved, so the URL takes the place of the path in the error.
    EXPECT_EQ(path_text(io->path), url);
  }
}

TEST_F(FetchHttpTest, SizeCapAppliesAfterDecoding) {
  const std::string limit(kMaxFetchedDocumentBytes, 'a');
  // Pins the constant itself: 10 * 1024 * 1024 = 10485760. The bodies are built from it, so the
  // checks below would still pass if it changed.
  ASSERT_EQ(limit.size(), 10'485'760u);
  const std::string over = limit + "a";
  server_.route("/limit", ok(limit));
  server_.route("/over", ok(over));
  server_.route("/limit.gz", gzipped(limit));
  // One repeated letter compresses to far less than the cap, so "/over.gz" can be refused only if
  // decoded bytes are counted, and only for its single extra byte.
  server_.route("/over.gz", gzipped(over));

  for (const char* path : {"/limit", "/limit.gz"}) {
    auto got = fetch_url_text(server_.url(path));
    ASSERT_TRUE(got.ok()) << path << ": " << message_of(got);
    EXPECT_EQ(got->size(), limit.size()) << path;
  }
  for (const char* path : {"/over", "/over.gz"}) {
    const std::string url = server_.url(path);
    auto got = fetch_url_text(url);
    ASSERT_FALSE(got.ok()) << path;
    const auto* io = got.error().as<err::Io>();
    ASSERT_NE(io, nullptr) << message_of(got);
    EXPECT_EQ(format_manager_error(got.error()), url + ": response too big for into_string");
  }
}

TEST_F(FetchHttpTest, GzipBombStopsAtTheCap) {
  // 1 GiB of zeros in about a megabyte (1024 gzip members of 1 MiB each):
  // the decoder must stop at the cap instead of inflating it all.
  const std::string member = gzip(std::string(1 << 20, '\0'));
  std::string bomb;
  // One member is compressed once and then repeated, so the test never holds the inflated gigabyte
  // itself. Ten members decode to exactly the cap of 10 MiB; the eleventh goes past it.
  for (int i = 0; i < 1024; ++i) bomb += member;
  server_.route("/bomb", {200, {{"Content-Encoding", "gzip"}}, bomb, std::nullopt, false});
  // Several members that stay under the cap decode to their concatenation.
  server_.route(
      "/members",
      {200, {{"Content-Encoding", "gzip"}}, gzip("ab") + gzip("cd"), std::nullopt, false});

  const std::string url = server_.url("/bomb");
  auto got = fetch_url_text(url);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(format_manager_error(got.error()), url + ": response too big for into_string");

  auto members = fetch_url_text(server_.url("/members"));
  ASSERT_TRUE(members.ok()) << message_of(members);
  EXPECT_EQ(*members, "abcd");
}

TEST_F(FetchHttpTest, InvalidUtf8IsReplacedAndByteOrderMarkKept) {
  // The literal is split after "\xBF" because a hex escape takes in every hex digit that follows,
  // and "caf" consists of such digits. The body has three bad spots: 0xE9 before a space, 0xC3
  // before "(", and a final 0xFF.
  server_.route("/latin1", ok("\xEF\xBB\xBF"
                              "caf\xE9 \xC3( ok\xFF"));
  auto got = fetch_url_text(server_.url("/latin1"));
  ASSERT_TRUE(got.ok()) << message_of(got);
  // Each bad byte becomes one U+FFFD, written EF BF BD, and the space and "(" after them survive:
  // a broken sequence must not swallow the next valid character.
  EXPECT_EQ(*got,
            "\xEF\xBB\xBF"
            "caf\xEF\xBF\xBD \xEF\xBF\xBD( ok\xEF\xBF\xBD");
}

TEST(FetchHttpUnreachable, ConnectionFailureIsDownloadFailed) {
  const std::string url =
      "http://127.0.0.1:" + std::to_string(TestHttpServer::unused_port()) + "/catalog.json";
  auto got = fetch_url_text(url);
  ASSERT_FALSE(got.ok());
  const auto* failed = got.error().as<err::DownloadFailed>();
  ASSERT_NE(failed, nullptr) << message_of(got);
  EXPECT_EQ(failed->url, url);
  // The wording of a connection failure is left open; it only has to say something.
  EXPECT_FALSE(failed->source.message.empty());
}

}  // namespace
}  // namespace vq
