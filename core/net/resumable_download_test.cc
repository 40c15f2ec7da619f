/*
 * Downloads from a loopback server into a partial file in a temporary folder and checks what the
 * caller, the server and the disk each saw. A test lays down a partial file if it needs one, sets
 * a canned response for a path, and calls run(), which records the observer's calls. It then
 * compares the outcome, the recorded calls, the "Range" header received and the file's content.
 * The partial file, the declared size and the server's request list outlive a single run, so a
 * later run in the same test starts from what the earlier one left.
 */
#include "core/net/resumable_download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/fs.h"
#include "os/sha256.h"
#include "tests/support/fault_hook.h"
#include "tests/support/gzip.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace vq {
namespace {

using testing::CannedResponse;
using testing::TempDir;
using testing::TestHttpServer;

// The i / 251 term shifts the 26-letter cycle every 251 bytes: byte 250 is followed by 'q' (1758 %
// 26 = 16), not the 'p' of the plain cycle. The text repeats only after 251 * 26 = 6526 bytes,
// which does not divide a 64 KiB block, so a block written at the wrong place changes the content.
// A shorter pattern is a prefix of a longer one.
std::string pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

// Hashes the text in one call, as a reference for the digest that the download builds up block by
// block.
std::string sha256_of(const std::string& bytes) {
  return os::hex_lower(os::sha256_bytes(bytes.data(), bytes.size()));
}

// One download against the loopback server, with every observer call kept.
class ResumableDownloadTest : public ::testing::Test {
 protected:
  struct Progress {
    uint64_t downloaded;
    double elapsed;
  };

  // Forgets the calls of the run before, so starts and progress describe the latest run only. The
  // observer's lambdas refer to this fixture and are needed only until download_resumable returns.
  Result<DownloadOutcome> run(const std::string& path) {
    starts.clear();
    progress.clear();
    DownloadObserver observer;
    observer.started = [&](const DownloadStart& start) -> Status {
      starts.push_back(start);
      return Ok{};
    };
    observer.progress = [&](uint64_t downloaded, double elapsed) -> Status {
      // EXPECT rather than ASSERT, because ASSERT returns void and would not compile in a lambda
      // that returns Status.
      EXPECT_EQ(starts.size(), 1u) << "progress before the start";
      progress.push_back({downloaded, elapsed});
      return Ok{};
    };
    return download_resumable(server.url(path), partial, expected, observer);
  }

  void write_partial(const std::string& bytes) { ASSERT_TRUE(os::write_file(partial, bytes).ok()); }
  // A file that cannot be read gives a marker text, so the comparison in the test fails and shows
  // why.
  std::string partial_content() {
    auto text = os::read_file(partial);
    return text.ok() ? *text : "<unreadable>";
  }
  // Tells a request without the header (none) from no request at all (a marker text). Comparing
  // with std::nullopt therefore also proves that the server was asked.
  std::optional<std::string> last_range() {
    const auto requests = server.requests();
    if (requests.empty()) return "<no request>";
    auto it = requests.back().headers.find("range");
    if (it == requests.back().headers.end()) return std::nullopt;
    return it->second;
  }

  TestHttpServer server;
  TempDir dir;
  // Initialized from dir, so it must stay declared after it. Nothing is created here: without
  // write_partial() the first run finds no file.
  os::Path partial = dir.path() / "mod-1.0.part";
  // What the catalog says of the artifact; no declared size unless a test
  // sets one.
  ExpectedArtifact expected;
  std::vector<DownloadStart> starts;
  std::vector<Progress> progress;
};

TEST_F(ResumableDownloadTest, FreshDownloadSendsNoRangeAndWritesTheBody) {
  const std::string body = pattern(100000);
  // The response's values are the status, the headers, the body, the length to announce and
  // whether to leave the length out. With std::nullopt and false the body's own size is announced,
  // which is why total_bytes is known below.
  server.route("/a.zip", {200, {}, body, std::nullopt, false});
  auto outcome = run("/a.zip");
  ASSERT_TRUE(outcome.ok()) << format_manager_error(outcome.error());
  EXPECT_EQ(last_range(), std::nullopt);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_FALSE(starts[0].resumed);
  EXPECT_EQ(starts[0].offset, 0u);
  EXPECT_EQ(starts[0].total_bytes, body.size());
  // 100000 bytes stay below the 262144 of one progress step, so only the report after the body is
  // made.
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].downloaded, body.size());
  EXPECT_EQ(outcome->downloaded_bytes, body.size());
  EXPECT_EQ(outcome->sha256, sha256_of(body));
  EXPECT_EQ(partial_content(), body);
}

TEST_F(ResumableDownloadTest, PartialContentAnswerIsAppended) {
  const std::string whole = pattern(5000);
  write_partial(whole.substr(0, 1200));
  server.route("/a.zip", testing::partial_content(whole, 1200));
  auto outcome = run("/a.zip");
  ASSERT_TRUE(outcome.ok()) << format_manager_error(outcome.error());
  // The 1200 kept bytes are numbers 0 to 1199, so the first one asked for is 1200.
  EXPECT_EQ(last_range(), "bytes=1200-");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(starts[0].resumed);
  EXPECT_EQ(starts[0].offset, 1200u);
  // The answer carries only the remaining 3800 bytes; the total adds the offset of 1200 to them.
  EXPECT_EQ(starts[0].total_bytes, 5000u);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].downloaded, 5000u);
  EXPECT_EQ(partial_content(), whole);
  // The digest covers the kept prefix too.
  EXPECT_EQ(outcome->sha256, sha256_of(whole));
}

TEST_F(ResumableDownloadTest, AnyOtherSuccessRestartsTheFile) {
  const std::string whole = pattern(3000);
  // A 200 to a range request, and a 206 to a request that sent no range.
  write_partial("stale bytes from another build");
  // The 200 carries the whole body although the 30 stale bytes led to a range request. Appending
  // it would leave 3030 bytes.
  server.route("/a.zip", {200, {}, whole, std::nullopt, false});
  auto ignored = run("/a.zip");
  ASSERT_TRUE(ignored.ok()) << format_manager_error(ignored.error());
  EXPECT_EQ(last_range(), "bytes=30-");
  EXPECT_FALSE(starts.at(0).resumed);
  EXPECT_EQ(starts[0].offset, 0u);
  EXPECT_EQ(starts[0].total_bytes, 3000u);
  EXPECT_EQ(partial_content(), whole);
  EXPECT_EQ(ignored->sha256, sha256_of(whole));

  // An empty partial file has nothing to continue, so no range is sent. The 206 that comes back
  // must then not count as resumed: that takes both the request's range and the status.
  write_partial("");
  server.route("/a.zip", {206, {}, whole, std::nullopt, false});
  auto unasked = run("/a.zip");
  ASSERT_TRUE(unasked.ok()) << format_manager_error(unasked.error());
  EXPECT_EQ(last_range(), std::nullopt);
  EXPECT_FALSE(starts.at(0).resumed);
  EXPECT_EQ(partial_content(), whole);
}

TEST_F(ResumableDownloadTest, ErrorStatusesFailBeforeTheStartAndLeaveThePartialFile) {
  const int statuses[] = {404, 500};
  for (const int status : statuses) {
    // Written anew for each status, so each case has its own file that the failed run must leave
    // alone.
    write_partial("kept bytes");
    server.route("/a.zip", {status, {}, "no", std::nullopt, false});
    auto outcome = run("/a.zip");
    ASSERT_FALSE(outcome.ok()) << status;
    const auto* failed = outcome.error().as<err::DownloadFailed>();
    ASSERT_NE(failed, nullptr) << format_manager_error(outcome.error());
    EXPECT_EQ(failed->url, server.url("/a.zip"));
    // The URL is named once, by the error itself.
    EXPECT_EQ(format_manager_error(outcome.error()),
              server.url("/a.zip") + ": status code " + std::to_string(status));
    EXPECT_TRUE(starts.empty()) << status;
    EXPECT_EQ(partial_content(), "kept bytes") << status;
  }
}

TEST_F(ResumableDownloadTest, PartialFileTheServerCannotContinueIsFetchedOnceFromTheStart) {
  const std::string whole = pattern(5000);
  const std::string kept = whole.substr(0, 1200);
  // These answers are all 206 but cannot be appended to the 1200 kept bytes: one starts at 0, one
  // at 1300 and would leave a gap of 100 bytes, one has no "Content-Range", and one has '=' where
  // the header's syntax wants a space. The last two carry the right bytes, yet nothing readable
  // confirms their offset.
  CannedResponse resent = testing::partial_content(whole, 0);
  CannedResponse elsewhere = testing::partial_content(whole, 1300);
  CannedResponse unnamed = testing::partial_content(whole, 1200);
  unnamed.headers.clear();
  CannedResponse garbled = testing::partial_content(whole, 1200);
  garbled.headers = {{"Content-Range", "bytes=1200-4999/5000"}};
  struct Case {
    const char* name;
    std::string partial;
    CannedResponse first;
  };
  // In the first case the file holds all 5000 bytes, so the range asked for begins at 5000, one
  // past the last byte, and the server answers 416.
  const Case cases[] = {
      // A partial file as long as the artifact (no size declared to tell).
      {"416 for a range past the end", whole, {416, {}, "", std::nullopt, false}},
      {"206 from the start", kept, resent},
      {"206 from another offset", kept, elsewhere},
      {"206 without a range", kept, unnamed},
      {"206 with an unreadable range", kept, garbled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_partial(c.partial);
    // The server keeps the requests of earlier cases too, so this count marks where the current
    // case begins.
    const size_t before = server.requests().size();
    server.route_in_turn("/a.zip", {c.first, {200, {}, whole, std::nullopt, false}});
    auto outcome = run("/a.zip");
    ASSERT_TRUE(outcome.ok()) << format_manager_error(outcome.error());
    const auto requests = server.requests();
    // Exactly two: the range request that could not be used and one without a range.
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].headers.at("range"),
              "bytes=" + std::to_string(c.partial.size()) + "-");
    EXPECT_EQ(requests[before + 1].headers.count("range"), 0u);
    // Only the fresh transfer is reported.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_FALSE(starts[0].resumed);
    EXPECT_EQ(starts[0].offset, 0u);
    EXPECT_EQ(partial_content(), whole);
    EXPECT_EQ(outcome->sha256, sha256_of(whole));
  }

  // Once: a server that refuses the fresh request too fails the download,
  // and the partial file it could not continue is gone.
  write_partial(whole);
  // Both requests now get 416. Two requests in all show that the fallback is not repeated, and the
  // file is gone because it was removed before the second one.
  server.route("/a.zip", {416, {}, "", std::nullopt, false});
  const size_t before = server.requests().size();
  auto refused = run("/a.zip");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().as<err::DownloadFailed>(), nullptr)
      << format_manager_error(refused.error());
  EXPECT_EQ(server.requests().size(), before + 2);
  EXPECT_FALSE(os::stat(partial).ok());
}

TEST_F(ResumableDownloadTest, PartialFileAsLongAsTheDeclaredSizeIsCheckedBeforeAnyRange) {
  const std::string whole = pattern(5000);
  // Stays in force for the later runs of this test, which all compare the file's length with 5000.
  expected = {sha256_of(whole), whole.size()};
  server.route("/a.zip", {200, {}, whole, std::nullopt, false});

  // The whole artifact, left by a run killed before its rename.
  write_partial(whole);
  auto complete = run("/a.zip");
  ASSERT_TRUE(complete.ok()) << format_manager_error(complete.error());
  EXPECT_TRUE(complete->already_complete);
  EXPECT_EQ(complete->downloaded_bytes, whole.size());
  EXPECT_EQ(complete->sha256, sha256_of(whole));
  // The route above would have answered, so an empty list proves that the digest alone settled it.
  EXPECT_TRUE(server.requests().empty());
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(starts[0].resumed);
  EXPECT_EQ(starts[0].offset, whole.size());
  EXPECT_EQ(starts[0].total_bytes, whole.size());
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].downloaded, whole.size());
  EXPECT_EQ(partial_content(), whole);

  // The same length with other bytes, and a longer file: neither can be
  // continued into the artifact, so it is fetched afresh with no range.
  const std::string damaged = std::string(100, 'x') + whole.substr(100);
  for (const std::string& stale : {damaged, whole + "trailing bytes"}) {
    write_partial(stale);
    auto again = run("/a.zip");
    ASSERT_TRUE(again.ok()) << format_manager_error(again.error());
    EXPECT_FALSE(again->already_complete);
    // None, not the marker text of last_range(): a request was made, and it had no range because
    // the stale file was removed first.
    EXPECT_EQ(last_range(), std::nullopt);
    EXPECT_EQ(partial_content(), whole);
    EXPECT_EQ(again->sha256, sha256_of(whole));
  }
}

TEST_F(ResumableDownloadTest, BodyLargerThanTheDeclaredSizeFailsAndLeavesNoPartialFile) {
  const std::string whole = pattern(4000);
  const std::string kept = whole.substr(0, 1000);
  expected = {sha256_of(whole), whole.size()};
  // An endless body does not stop by itself, so the test ends only if the download gives up. The
  // shift is done in size_t because 10 GiB does not fit a 32-bit int.
  CannedResponse endless_announced{200, {}, pattern(64 * 1024), size_t{10} << 30, false};
  endless_announced.endless = true;
  CannedResponse endless_unannounced{200, {}, pattern(64 * 1024), std::nullopt, true};
  endless_unannounced.endless = true;
  // A few kilobytes that inflate to 16 MiB: the decoded bytes count.
  CannedResponse inflating{200,
                           {{"Content-Encoding", "gzip"}},
                           testing::gzip(std::string(16 << 20, '\0')),
                           std::nullopt,
                           false};
  // The whole is 4005 bytes here, of which 3005 are sent. That alone is below the declared 4000;
  // only with the 1000 kept bytes added is it too large, so the check has to count the offset.
  CannedResponse long_rest = testing::partial_content(whole + "extra", 1000);
  CannedResponse long_rest_unannounced = long_rest;
  long_rest_unannounced.omit_length = true;
  struct Case {
    const char* name;
    std::string partial;  // empty: none
    CannedResponse response;
    // True when the announced length already gives the excess away. Otherwise the head passes, the
    // observer is told of a start, and the excess shows only while the body arrives. The gzip case
    // belongs there, as its length counts encoded bytes.
    bool refused_at_head;
  };
  const Case cases[] = {
      {"endless body with a length", "", endless_announced, true},
      {"endless body without a length", "", endless_unannounced, false},
      {"one byte too many, announced", "", {200, {}, whole + "x", std::nullopt, false}, true},
      {"one byte too many, unannounced", "", {200, {}, whole + "x", std::nullopt, true}, false},
      {"gzip body that inflates", "", inflating, false},
      {"resumed rest too long, announced", kept, long_rest, true},
      {"resumed rest too long, unannounced", kept, long_rest_unannounced, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)os::remove_file(partial);
    if (!c.partial.empty()) write_partial(c.partial);
    server.route("/a.zip", c.response);
    auto outcome = run("/a.zip");
    ASSERT_FALSE(outcome.ok());
    const auto* failed = outcome.error().as<err::DownloadFailed>();
    ASSERT_NE(failed, nullptr) << format_manager_error(outcome.error());
    EXPECT_EQ(failed->url, server.url("/a.zip"));
    // Bytes past the declared size are never reported, not even just before the failure.
    for (const Progress& p : progress) EXPECT_LE(p.downloaded, whole.size());
    if (c.refused_at_head) {
      // Nothing was written: a kept prefix is as it was.
      EXPECT_TRUE(starts.empty());
      if (c.partial.empty()) {
        EXPECT_FALSE(os::stat(partial).ok());
      } else {
        EXPECT_EQ(partial_content(), c.partial);
      }
    } else {
      EXPECT_EQ(starts.size(), 1u);
      EXPECT_FALSE(os::stat(partial).ok()) << "the partial file cannot be the artifact";
    }
  }
}

TEST_F(ResumableDownloadTest, TotalIsNoneWithoutAUsableLength) {
  const std::string body = pattern(700);
  struct Case {
    const char* name;
    CannedResponse response;
    std::optional<uint64_t> total;
  };
  // The cases that bring their own "Content-Length" leave out the server's. "+700" is read as 700,
  // while the long number exceeds the largest 64-bit value, 18446744073709551615, and gives no
  // total instead of a wrapped one.
  const Case cases[] = {
      {"no length", {200, {}, body, std::nullopt, true}, std::nullopt},
      {"chunked", {200, {}, body, std::nullopt, false, 100}, std::nullopt},
      {"plus sign", {200, {{"Content-Length", "+700"}}, body, std::nullopt, true}, 700},
      {"beyond 64 bits",
       {200, {{"Content-Length", "99999999999999999999999"}}, body, std::nullopt, true},
       std::nullopt},
  };
  for (const Case& c : cases) {
    // The file is not removed between cases, so each case after the first finds 700 bytes, sends a
    // range and gets a 200, which starts the file over.
    server.route("/a.zip", c.response);
    auto outcome = run("/a.zip");
    ASSERT_TRUE(outcome.ok()) << c.name << ": " << format_manager_error(outcome.error());
    ASSERT_EQ(starts.size(), 1u) << c.name;
    EXPECT_EQ(starts[0].total_bytes, c.total) << c.name;
    EXPECT_EQ(partial_content(), body) << c.name;
    EXPECT_EQ(outcome->downloaded_bytes, body.size()) << c.name;
  }
}

TEST_F(ResumableDownloadTest, NegativeLengthIsNeverATotal) {
  // Some clients refuse such a response outright; then nothing has started
  // and the partial file is as it was. A client that takes it gives no total.
  write_partial("kept");
  const std::string body = pattern(700);
  // Wrapped into 64 unsigned bits, -5 would become a total of 18446744073709551611.
  server.route("/a.zip", {200, {{"Content-Length", "-5"}}, body, std::nullopt, true});
  auto outcome = run("/a.zip");
  if (outcome.ok()) {
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].total_bytes, std::nullopt);
    EXPECT_EQ(partial_content(), body);
  } else {
    EXPECT_NE(outcome.error().as<err::DownloadFailed>(), nullptr)
        << format_manager_error(outcome.error());
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(partial_content(), "kept");
  }
}

TEST_F(ResumableDownloadTest, ProgressEveryQuarterMebibyteInFullBlocksAndOnceAtTheEnd) {
  const std::string body = pattern(600 * 1024);
  server.route("/big.zip", {200, {}, body, std::nullopt, false});
  auto outcome = run("/big.zip");
  ASSERT_TRUE(outcome.ok()) << format_manager_error(outcome.error());
  std::vector<uint64_t> counts;
  for (const Progress& p : progress) counts.push_back(p.downloaded);
  // Four blocks of 64 KiB make one step, so reports come at 256 and 512 KiB. The last 88 KiB do
  // not fill another step and are covered by the final report.
  EXPECT_EQ(counts, (std::vector<uint64_t>{256 * 1024, 512 * 1024, 600 * 1024}));
  for (const Progress& p : progress) EXPECT_GE(p.elapsed, 0.0);
  EXPECT_EQ(partial_content(), body);

  // An exact multiple reports its last count twice; a resumed transfer
  // counts from its offset.
  const std::string exact = pattern(512 * 1024 + 1000);
  write_partial(exact.substr(0, 1000));
  server.route("/big.zip", testing::partial_content(exact, 1000));
  ASSERT_TRUE(run("/big.zip").ok());
  counts.clear();
  for (const Progress& p : progress) counts.push_back(p.downloaded);
  EXPECT_EQ(counts,
            (std::vector<uint64_t>{1000 + 256 * 1024, 1000 + 512 * 1024, 1000 + 512 * 1024}));
  EXPECT_EQ(partial_content(), exact);
}

TEST_F(ResumableDownloadTest, EmptyBodyReportsZeroOnce) {
  server.route("/empty.zip", {200, {}, "", std::nullopt, false});
  auto outcome = run("/empty.zip");
  ASSERT_TRUE(outcome.ok()) << format_manager_error(outcome.error());
  // An announced length of 0 is a known total, unlike a missing length, which gives none.
  EXPECT_EQ(starts.at(0).total_bytes, 0u);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].downloaded, 0u);
  EXPECT_EQ(outcome->sha256, sha256_of(""));
  // The file is created even though no byte arrives.
  auto info = os::stat(partial);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->size, 0u);
}

TEST_F(ResumableDownloadTest, BodyCutShortKeepsWhatArrivedAndTheNextRunResumes) {
  const std::string whole = pattern(300 * 1024 + 123);
  // 204807 bytes: three full blocks (196608) and 8199 bytes more. The incomplete block must reach
  // the file as well when the body breaks off, or the next range would start too early.
  const size_t sent = 200 * 1024 + 7;  // not a whole number of blocks
  // Announces all 307323 bytes but sends 204807, which makes the end of the body an error and not
  // a normal finish.
  server.route("/a.zip", {200, {}, whole.substr(0, sent), whole.size(), false});
  auto cut = run("/a.zip");
  ASSERT_FALSE(cut.ok());
  const auto* io = cut.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << format_manager_error(cut.error());
  // The URL in place of the partial path tells a broken transfer from a disk failure, which is
  // also Io.
  EXPECT_EQ(path_text(io->path), server.url("/a.zip"));
  EXPECT_EQ(starts.at(0).total_bytes, whole.size());
  EXPECT_EQ(partial_content(), whole.substr(0, sent));

  server.route("/a.zip", testing::partial_content(whole, sent));
  auto resumed = run("/a.zip");
  ASSERT_TRUE(resumed.ok()) << format_manager_error(resumed.error());
  EXPECT_EQ(last_range(), "bytes=" + std::to_string(sent) + "-");
  EXPECT_TRUE(starts.at(0).resumed);
  EXPECT_EQ(partial_content(), whole);
  EXPECT_EQ(resumed->sha256, sha256_of(whole));
}

TEST_F(ResumableDownloadTest, FileFailuresAreIoOnThePartialFile) {
  const std::string body = pattern(200 * 1024);
  server.route("/a.zip", {200, {}, body, std::nullopt, false});
  const struct {
    os::FsOp op;
    int nth;
  } faults[] = {{os::FsOp::Open, 1}, {os::FsOp::Write, 2}};
  for (const auto& fault : faults) {
    // Lives for one turn of the loop, so it is gone when the file is read back at the end.
    testing::FailNth fail(fault.op, fault.nth);
    auto outcome = run("/a.zip");
    ASSERT_FALSE(outcome.ok()) << os::fs_op_name(fault.op);
    const auto* io = outcome.error().as<err::Io>();
    ASSERT_NE(io, nullptr) << format_manager_error(outcome.error());
    EXPECT_EQ(io->path, partial);
    EXPECT_EQ(starts.size(), 1u) << "the head had arrived";
    // One block is less than a progress step, and the final report is not reached.
    EXPECT_TRUE(progress.empty());
  }
  // The block written before the failure stays.
  EXPECT_EQ(partial_content(), body.substr(0, kDownloadBlockBytes));
}

TEST_F(ResumableDownloadTest, ObserverErrorsEndTheDownload) {
  server.route("/a.zip", {200, {}, pattern(1000), std::nullopt, false});
  // Not run(), whose observer accepts everything. The progress callback stays empty, and calling
  // an empty std::function throws, so the refusal must end the download before any report.
  DownloadObserver observer;
  observer.started = [](const DownloadStart&) -> Status { return invalid_argument("no stdout"); };
  auto outcome = download_resumable(server.url("/a.zip"), partial, {}, observer);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(format_manager_error(outcome.error()), "no stdout");
  // Refused before the file was opened.
  EXPECT_FALSE(os::stat(partial).ok());
}

}  // namespace
}  // namespace vq
