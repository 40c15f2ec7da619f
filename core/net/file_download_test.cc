/*
 * Runs download_url_to_file against a local test server and checks both the returned error and
 * what is left on disk. Most tests put earlier bytes in the target or choose a fresh name, so the
 * file's state afterwards shows how far the download got: untouched before a good head, truncated
 * and written after it, removed once the body passes the bound.
 */
#include "tests/support/http_server.h"

#include "core/net/file_download.h"

#include <gtest/gtest.h>

#include <string>

#include "core/install/testing_game_root.h"
#include "core/model/errors.h"
#include "tests/support/fault_hook.h"
#include "tests/support/gzip.h"
#include "tests/support/temp_dir.h"

namespace vq {
namespace {

using testing::CannedResponse;
using testing::ScratchRoot;
using testing::TestHttpServer;

CannedResponse ok(std::string body) { return {200, {}, std::move(body), std::nullopt, false}; }

TEST(DownloadUrlToFile, StoresTheWholeBodyOverAnOlderFile) {
  TestHttpServer server;
  std::string body;
  // Comes to 288890 bytes. The numbers all differ, so a lost, repeated or swapped block cannot go
  // unnoticed.
  for (int i = 0; i < 50000; ++i) body += std::to_string(i) + ",";  // several blocks
  server.route("/mods/alpha.zip", ok(body));
  server.route("/moved", {302, {{"Location", "/mods/alpha.zip"}}, "", std::nullopt, false});
  testing::TempDir dir;
  const auto target = dir / "alpha.part";
  // The older file is 100 bytes longer than the body, so without truncation its tail would remain
  // and the comparison would fail.
  ScratchRoot::write(target, std::string(body.size() + 100, 'o'));

  ASSERT_TRUE(download_url_to_file(server.url("/moved"), target).ok());
  EXPECT_EQ(ScratchRoot::read(target), body);
  // The whole body is wanted, so neither the redirect request nor the final one may carry a Range
  // header.
  for (const auto& request : server.requests()) EXPECT_EQ(request.headers.count("range"), 0u);
}

TEST(DownloadUrlToFile, AFailedRequestLeavesTheTargetUntouched) {
  TestHttpServer server;
  server.route("/missing.zip", {404, {}, "not here", std::nullopt, false});
  testing::TempDir dir;
  const auto target = dir / "alpha.part";
  // Must survive: a 404 never reaches the step that opens the target, and its own body, "not
  // here", must not be stored either.
  ScratchRoot::write(target, "earlier bytes");

  const std::string url = server.url("/missing.zip");
  Status status = download_url_to_file(url, target);
  ASSERT_FALSE(status.ok());
  const auto* failed = status.error().as<err::DownloadFailed>();
  ASSERT_NE(failed, nullptr) << format_manager_error(status.error());
  EXPECT_EQ(failed->url, url);
  EXPECT_EQ(ScratchRoot::read(target), "earlier bytes");

  // With no response at all, the target must not even be created as an empty file.
  Status unreachable = download_url_to_file(
      "http://127.0.0.1:" + std::to_string(TestHttpServer::unused_port()) + "/x.zip",
      dir / "new.part");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(unreachable.error().is<err::DownloadFailed>());
  EXPECT_FALSE(std::filesystem::exists(dir / "new.part"));
}

TEST(DownloadUrlToFile, RefusesOtherSchemesBeforeAnyRequest) {
  testing::TempDir dir;
  for (const char* url : {"file:///tmp/alpha.zip", "HTTPS://cdn/alpha.zip", "ftp://cdn/a.zip"}) {
    Status status = download_url_to_file(url, dir / "a.part");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(format_manager_error(status.error()),
              std::string("unsupported download URL scheme: ") + url);
  }
}

TEST(DownloadUrlToFile, FileFailuresNameTheTarget) {
  TestHttpServer server;
  server.route("/alpha.zip", ok(std::string(200000, 'z')));
  testing::TempDir dir;
  struct Case {
    const char* name;
    os::FsOp op;
  } cases[] = {{"create", os::FsOp::Open}, {"write", os::FsOp::Write}};
  for (const Case& c : cases) {
    const auto target = dir / (std::string(c.name) + ".part");
    // Declared inside the loop, so one case's hook object is destroyed before the next case starts
    // and none is alive for the missing-folder check below.
    testing::FailNth fail(c.op, 1);
    Status status = download_url_to_file(server.url("/alpha.zip"), target);
    ASSERT_FALSE(status.ok()) << c.name;
    const auto* io = status.error().as<err::Io>();
    ASSERT_NE(io, nullptr) << c.name << ": " << format_manager_error(status.error());
    // The failure lies on the file side, so the error names the target and not the URL.
    EXPECT_EQ(io->path, target) << c.name;
  }
  // A real failure with no hook: the parent folder does not exist, and the download does not
  // create it.
  Status no_folder = download_url_to_file(server.url("/alpha.zip"), dir / "no" / "a.part");
  ASSERT_FALSE(no_folder.ok());
  ASSERT_TRUE(no_folder.error().is<err::Io>());
  EXPECT_EQ(no_folder.error().as<err::Io>()->path, dir / "no" / "a.part");
}

TEST(DownloadUrlToFile, ABodyCutShortIsAnIoErrorOnTheTarget) {
  TestHttpServer server;
  // Declares 1000 bytes but sends 9. The client reports an Io error, whose path is then set to the
  // target because the file was already open and no write had failed.
  server.route("/short.zip", {200, {}, "only-part", size_t{1000}, false});
  testing::TempDir dir;
  const auto target = dir / "short.part";
  Status status = download_url_to_file(server.url("/short.zip"), target);
  ASSERT_FALSE(status.ok());
  const auto* io = status.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << format_manager_error(status.error());
  EXPECT_EQ(io->path, target);
}

TEST(DownloadUrlToFile, ABodyLargerThanTheBoundFailsAndLeavesNoFile) {
  TestHttpServer server;
  testing::TempDir dir;
  const std::string body(1000, 'a');
  // Announces 10 GiB against a bound of 1000 bytes, so the head alone is enough to refuse it. The
  // next response has no length and can be stopped only while its blocks arrive.
  CannedResponse endless_announced{200, {}, std::string(64 * 1024, 'e'), size_t{10} << 30, false};
  endless_announced.endless = true;
  CannedResponse endless_unannounced{200, {}, std::string(64 * 1024, 'e'), std::nullopt, true};
  endless_unannounced.endless = true;
  struct Case {
    const char* name;
    CannedResponse response;
    bool ok;
  };
  const Case cases[] = {
      {"exactly the bound", ok(body), true},
      {"endless body with a length", endless_announced, false},
      {"endless body without a length", endless_unannounced, false},
      {"gzip body that inflates past it",
       {200,
        {{"Content-Encoding", "gzip"}},
        testing::gzip(std::string(8 << 20, 'z')),
        std::nullopt,
        false},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto target = dir / "alpha.part";
    // Written again for each case, since an earlier one may have replaced or removed it.
    ScratchRoot::write(target, "earlier bytes");
    server.route("/alpha.zip", c.response);
    Status status = download_url_to_file(server.url("/alpha.zip"), target, body.size());
    if (c.ok) {
      ASSERT_TRUE(status.ok()) << format_manager_error(status.error());
      EXPECT_EQ(ScratchRoot::read(target), body);
      continue;
    }
    ASSERT_FALSE(status.ok());
    const auto* failed = status.error().as<err::DownloadFailed>();
    ASSERT_NE(failed, nullptr) << format_manager_error(status.error());
    EXPECT_EQ(failed->url, server.url("/alpha.zip"));
    // Only this case is refused by its length. The gzip case passes the head because the length of
    // a decoded body is not judged there.
    if (c.response.endless && c.response.declared_length) {
      // Refused at the head: the target was never touched.
      EXPECT_EQ(ScratchRoot::read(target), "earlier bytes");
    } else {
      // The target was already opened and truncated here, so its earlier bytes are gone; once a
      // block takes the total past 1000, the partial file is deleted.
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
}

}  // namespace
}  // namespace vq
