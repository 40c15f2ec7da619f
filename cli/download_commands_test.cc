/*
 * Drives download_catalog_with_progress against a loopback HTTP server and a temporary cache
 * folder, then checks both the JSON lines it prints and the files it leaves behind. The fixture
 * builds fixed artifact bodies, serves them, and publishes a catalog that names them by URL, size
 * and digest. A test usually prepares cache files or swaps a route, calls run(), and reads
 * `lines`, which holds the parsed output of the latest run. Expected cache paths come from the
 * digests of the fixture's bodies, not from whatever a swapped route sends. The rate calculation
 * has a table test of its own.
 */
#include "cli/download_commands.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/catalog/artifact_cache.h"
#include "core/model/documents/testing_documents.h"
#include "core/model/json_reader.h"
#include "core/model/json_writer.h"
#include "core/model/paths.h"
#include "os/fs.h"
#include "os/sha256.h"
#include "tests/support/fault_hook.h"
#include "tests/support/http_server.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"

namespace vq::cli {
namespace {

using testing::CannedResponse;
using testing::TempDir;
using testing::TestHttpServer;

// Rows with no usable time (zero, negative, NaN) expect 0. NaN needs its own row because a plain
// `seconds <= 0` test is false for it. 7 bytes in 2 seconds is 3.5 and gives 3; 999 in 1000
// seconds is 0.999 and gives 0.
TEST(BytesPerSecond, RoundsTowardZeroAndHoldsAtTheLargestValue) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t bytes;
    double seconds;
    uint64_t expected;
  };
  // The last row of kMax over one second is an edge of its own: kMax as a double rounds up to
  // 2^64, which no longer fits in 64 bits, so converting the quotient back without a bound would
  // be undefined. Dividing 1 by the subnormal 1e-320 overflows to infinity, which must also end at
  // kMax.
  const Case cases[] = {
      {0, 0.0, 0},        {5000, 0.0, 0},    {5000, -1.0, 0},   {5000, std::nan(""), 0},
      {0, 2.0, 0},        {1000, 0.5, 2000}, {7, 2.0, 3},       {999, 1000.0, 0},
      {kMax, 1e-9, kMax}, {kMax, 1.0, kMax}, {1, 1e-320, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bytes_per_second(c.bytes, c.seconds), c.expected) << c.bytes << " / " << c.seconds;
  }
}

// Makes the same bytes on every run. The sequence repeats every 23 bytes but shifts by one step
// after each 509, so a block written at the wrong offset normally changes the content. The values
// span `seed` to `seed + 22`; seed 'a' gives 'a' to 'w'.
std::string pattern(size_t size, char seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + (i * 13 + i / 509) % 23);
  return text;
}

std::string sha256_of(const std::string& bytes) {
  return os::hex_lower(os::sha256_bytes(bytes.data(), bytes.size()));
}

// The search goes on after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty string matches at every position and
// the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A catalog on the loopback server whose runtime, framework and two mods
// (alpha depends on beta) are served by it too, and a cache folder.
class DownloadCatalogTest : public ::testing::Test {
 protected:
  // The bodies must be filled first, because both calls read them for content, sizes and digests.
  // The framework is the one body larger than a 262144-byte progress step: its 614400 bytes give
  // three progress lines where the others give one.
  DownloadCatalogTest() {
    bodies = {{"runtime", pattern(3000, 'a')},
              {"framework", pattern(600 * 1024, 'b')},
              {"alpha", pattern(70000, 'c')},
              {"beta", pattern(10, 'd')}};
    serve_all();
    publish_catalog();
  }

  struct Body {
    std::string name;
    std::string bytes;
  };

  // Returns a reference into `bodies`, which several tests hold for their whole length, so the
  // vector must not change after the constructor. An unknown name throws instead of yielding an
  // empty body that could pass for real content.
  const std::string& body(std::string_view name) const {
    for (const Body& b : bodies) {
      if (b.name == name) return b.bytes;
    }
    throw std::logic_error("no body");
  }
  // These names appear in the served URL, in the catalog's packageUrl and as the last part of the
  // cache path, so all three must change together.
  static std::string file_of(std::string_view name) {
    if (name == "runtime") return "UE4SS_v3.0.1.zip";
    if (name == "framework") return "framework-0.4.2.zip";
    if (name == "alpha") return "alpha-1.3.0.zip";
    return "beta-2.0.0.zip";
  }
  // Tests call server.route again for the same target to replace one of these answers; the catalog
  // keeps the size and digest of the original body.
  void serve_all() {
    for (const Body& b : bodies) {
      server.route("/files/" + file_of(b.name), {200, {}, b.bytes, std::nullopt, false});
    }
  }

  // The catalog names each artifact by the digest in `digests` (default:
  // the served body's own).
  void publish_catalog(const std::map<std::string, std::string>& digests = {}) {
    // Only the digest can be overridden. Sizes below always come from the real bodies, so a test
    // that swaps a digest still passes the size checks.
    auto digest = [&](const std::string& name) {
      auto it = digests.find(name);
      return it != digests.end() ? it->second : sha256_of(body(name));
    };
    std::string runtime = testing::kTestRuntimeProfile;
    replace_all(runtime, "https://example.invalid/UE4SS_v3.0.1.zip",
                server.url("/files/UE4SS_v3.0.1.zip"));
    // Every artifact's size is declared, as a published catalog does.
    replace_all(runtime, "4718592", std::to_string(body("runtime").size()));
    replace_all(runtime, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
                digest("runtime"));
    std::string text = R"({
      "schema": "vqmods.catalog.v1",
      "generatedAt": "2024-06-01T12:00:00Z",
      "runtime": RUNTIME,
      "framework": {"id": "velquarra.framework", "name": "Velquarra Framework",
        "version": "0.4.2", "targetGameBuild": "18342117",
        "packageUrl": "BASE/files/framework-0.4.2.zip", "sha256": "FRAMEWORK",
        "packageSizeBytes": FRAMEWORK_SIZE},
      "mods": [
        {"id": "alpha", "name": "Alpha",
         "latest": {"version": "1.3.0", "targetGameBuild": "18342117",
           "packageUrl": "BASE/files/alpha-1.3.0.zip", "sha256": "ALPHA",
           "packageSizeBytes": ALPHA_SIZE,
           "dependencies": {"velquarra.framework": ">=0.4.0", "beta": "*"}}},
        {"id": "beta", "name": "Beta",
         "latest": {"version": "2.0.0", "targetGameBuild": "18342117",
           "packageUrl": "BASE/files/beta-2.0.0.zip", "sha256": "BETA",
           "packageSizeBytes": BETA_SIZE,
           "dependencies": {"velquarra.framework": ">=0.4.0"}}}
      ]
    })";
    // The order of these replacements matters. Each _SIZE placeholder goes before its shorter
    // namesake: replacing FRAMEWORK first would turn FRAMEWORK_SIZE into a digest followed by
    // "_SIZE" and break the JSON. Matching is case-sensitive, so names such as "Alpha" stay
    // untouched.
    replace_all(text, "RUNTIME", runtime);
    replace_all(text, "BASE", server.base());
    replace_all(text, "FRAMEWORK_SIZE", std::to_string(body("framework").size()));
    replace_all(text, "ALPHA_SIZE", std::to_string(body("alpha").size()));
    replace_all(text, "BETA_SIZE", std::to_string(body("beta").size()));
    replace_all(text, "FRAMEWORK", digest("framework"));
    replace_all(text, "ALPHA", digest("alpha"));
    replace_all(text, "BETA", digest("beta"));
    server.route("/catalog.json", {200, {}, text, std::nullopt, false});
  }

  // Rebuilds the layout kind/id/version/digest/file on its own rather than asking the planner, so
  // a change of layout shows up as a failure. The digest is the lower-case one of the fixture's
  // body; a test that publishes another spelling has to build its path itself.
  os::Path cached(std::string_view name) const {
    const std::string kind = name == "runtime"     ? "runtime/ue4ss/3.0.1"
                             : name == "framework" ? "framework/velquarra.framework/0.4.2"
                             : name == "alpha"     ? "mods/alpha/1.3.0"
                                                   : "mods/beta/2.0.0";
    auto joined =
        join_safe_relative_path(cache, kind + "/" + sha256_of(body(name)) + "/" + file_of(name));
    EXPECT_TRUE(joined.ok());
    return joined.ok() ? *joined : os::Path();
  }
  os::Path partial(std::string_view name) const { return artifact_partial_path(cached(name)); }

  // Runs the command; the printed lines are parsed into `lines`, each
  // checked to be compact with its keys sorted.
  Status run(std::vector<std::string> ids = {"alpha"}) {
    // Cleared before the command starts, so a run that prints nothing leaves `lines` empty instead
    // of showing the previous run's output.
    lines.clear();
    testing::StdoutCapture capture(dir.path() / "stdout.txt");
    Status status = download_catalog_with_progress(server.url("/catalog.json"), cache, ids);
    // The capture ends before any check below, so messages from failed expectations do not mix
    // with the command's output.
    const std::string out = capture.finish();
    size_t at = 0;
    while (at < out.size()) {
      const size_t end = out.find('\n', at);
      EXPECT_NE(end, std::string::npos) << "unterminated line";
      const std::string line = out.substr(at, end - at);
      auto value = parse_json(line);
      EXPECT_TRUE(value.ok()) << line;
      // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
      // so the loop has to stop by hand before it reads a missing value.
      if (!value.ok()) break;
      EXPECT_EQ(write_json_compact(*value), line);
      lines.push_back(std::move(value).value());
      at = end + 1;
    }
    return status;
  }

  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const JsonValue& line : lines) out.push_back(line.find("event")->as_string());
    return out;
  }
  // The line with "bytesPerSecond" checked to be a number and dropped.
  static JsonValue without_rate(JsonValue line) {
    if (const JsonValue* rate = line.find("bytesPerSecond")) {
      EXPECT_TRUE(rate->is_unsigned());
      line.erase("bytesPerSecond");
    }
    return line;
  }
  // Expected lines are compared as parsed values, so the literals in the tests may list their keys
  // in a readable order although the printed keys are sorted.
  static JsonValue json(std::string text) {
    auto value = parse_json(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? *value : JsonValue();
  }
  // Gives the path as a JSON string with its quotes and escapes, ready to be spliced into a raw
  // literal. Callers must not add quotes of their own.
  std::string path_json(const os::Path& path) const {
    return write_json_compact(JsonValue(path_text(path)));
  }
  // Leaves out the catalog, which is fetched on each run, so what remains shows which artifacts
  // were really asked for. The server's list keeps growing over the runs of one test, so a second
  // run is judged against a count taken before it.
  std::vector<std::string> artifact_requests() const {
    std::vector<std::string> out;
    for (const auto& request : server.requests()) {
      if (request.target != "/catalog.json") out.push_back(request.target);
    }
    return out;
  }

  TestHttpServer server;
  TempDir dir;
  // Initialised from `dir`, so it must stay declared after it. The folder itself is not created
  // here: tests that seed files create the parents, and one test puts a plain file at this path.
  os::Path cache = dir.path() / "cache";
  std::vector<Body> bodies;
  std::vector<JsonValue> lines;
};

// Beta comes before alpha because alpha depends on it. The line numbers used below follow from the
// event list: 0 is "planned", 1 to 3 the runtime, 4 to 8 the framework, 9 to 11 beta, 12 to 14
// alpha.
TEST_F(DownloadCatalogTest, FreshRunStreamsEveryStepInPlanOrder) {
  Status status = run();
  ASSERT_TRUE(status.ok()) << format_manager_error(status.error());
  EXPECT_EQ(events(),
            (std::vector<std::string>{"planned",                                      //
                                      "started", "progress", "artifactCompleted",     // runtime
                                      "started", "progress", "progress", "progress",  // framework
                                      "artifactCompleted",                            //
                                      "started", "progress", "artifactCompleted",     // beta
                                      "started", "progress", "artifactCompleted",     // alpha
                                      "completed"}));
  EXPECT_EQ(lines[0], json(R"({"event":"planned","schema":"vqmodmanager.download-progress.v1",)"
                           R"("artifactCount":4,"selectedMods":["alpha"],)"
                           R"("dependencyMods":["beta"],"cacheRoot":)" +
                           path_json(cache) + "}"));
  const std::string framework = R"("index":2,"artifactCount":4,"kind":"framework",)"
                                R"("id":"velquarra.framework","version":"0.4.2",)"
                                R"("fileName":"framework-0.4.2.zip")";
  EXPECT_EQ(lines[4], json(R"({"event":"started",)" + framework + R"(,"url":")" +
                           server.url("/files/framework-0.4.2.zip") + R"(","path":)" +
                           path_json(cached("framework")) +
                           R"(,"resumed":false,"downloadedBytes":0,"totalBytes":614400})"));
  EXPECT_EQ(without_rate(lines[5]), json(R"({"event":"progress",)" + framework +
                                         R"(,"downloadedBytes":262144,"totalBytes":614400})"));
  EXPECT_EQ(without_rate(lines[6]), json(R"({"event":"progress",)" + framework +
                                         R"(,"downloadedBytes":524288,"totalBytes":614400})"));
  EXPECT_EQ(without_rate(lines[7]), json(R"({"event":"progress",)" + framework +
                                         R"(,"downloadedBytes":614400,"totalBytes":614400})"));
  EXPECT_EQ(lines[8], json(R"({"event":"artifactCompleted",)" + framework +
                           R"(,"downloadedBytes":614400,"totalBytes":614400,"path":)" +
                           path_json(cached("framework")) + "}"));
  EXPECT_EQ(lines[9].find("kind")->as_string(), "mod");
  EXPECT_EQ(lines[9].find("id")->as_string(), "beta");
  EXPECT_EQ(lines.back(), json(R"({"event":"completed","artifactCount":4,"cacheRoot":)" +
                               path_json(cache) + "}"));

  for (const char* name : {"runtime", "framework", "alpha", "beta"}) {
    auto content = os::read_file(cached(name));
    ASSERT_TRUE(content.ok()) << name;
    EXPECT_EQ(*content, body(name)) << name;
    EXPECT_FALSE(os::stat(partial(name)).ok()) << name;
  }
  // With no partial file there is nothing to continue, so no request may carry a range.
  for (const auto& request : server.requests()) EXPECT_EQ(request.headers.count("range"), 0u);
}

TEST_F(DownloadCatalogTest, SecondRunFindsEverythingCachedAndStillPrunes) {
  ASSERT_TRUE(run().ok());
  // A superseded version of alpha is pruned even though nothing downloads.
  auto stale_dir = join_safe_relative_path(cache, "mods/alpha/1.2.0/" + sha256_of("old"));
  ASSERT_TRUE(stale_dir.ok());
  ASSERT_TRUE(os::create_dir_all(*stale_dir).ok());
  ASSERT_TRUE(os::write_file(*stale_dir / "alpha-1.2.0.zip", "old").ok());
  const size_t requests_before = artifact_requests().size();

  Status status = run();
  ASSERT_TRUE(status.ok()) << format_manager_error(status.error());
  // A cached artifact gives one line instead of the download's several, so with "planned" at 0 the
  // line number equals the artifact's index, counted from 1.
  EXPECT_EQ(events(), (std::vector<std::string>{"planned", "cacheHit", "cacheHit", "cacheHit",
                                                "cacheHit", "completed"}));
  for (size_t i = 1; i <= 4; ++i) EXPECT_EQ(lines[i].find("index")->as_unsigned(), i);
  EXPECT_EQ(lines[4], json(R"({"event":"cacheHit","index":4,"artifactCount":4,"kind":"mod",)"
                           R"("id":"alpha","version":"1.3.0","fileName":"alpha-1.3.0.zip",)"
                           R"("path":)" +
                           path_json(cached("alpha")) + "}"));
  EXPECT_EQ(artifact_requests().size(), requests_before);
  EXPECT_FALSE(os::stat(*stale_dir / "alpha-1.2.0.zip").ok());
}

TEST_F(DownloadCatalogTest, NoModIdsPlansRuntimeAndFrameworkOnly) {
  Status status = run({});
  ASSERT_TRUE(status.ok()) << format_manager_error(status.error());
  EXPECT_EQ(lines[0].find("artifactCount")->as_unsigned(), 2u);
  // An empty selection is printed as an empty array, so readers find both keys on each "planned"
  // line.
  EXPECT_EQ(*lines[0].find("selectedMods"), JsonValue::array());
  EXPECT_EQ(*lines[0].find("dependencyMods"), JsonValue::array());
  EXPECT_EQ(events().back(), "completed");
  EXPECT_EQ(artifact_requests(),
            (std::vector<std::string>{"/files/UE4SS_v3.0.1.zip", "/files/framework-0.4.2.zip"}));
}

TEST_F(DownloadCatalogTest, PartialFileIsResumedWhenTheServerHonoursTheRange) {
  const std::string& whole = body("framework");
  const size_t kept = 100000;
  ASSERT_TRUE(os::create_dir_all(cached("framework").parent_path()).ok());
  ASSERT_TRUE(os::write_file(partial("framework"), whole.substr(0, kept)).ok());
  // The answer starts exactly at the kept prefix; its remaining 514400 bytes complete the file.
  server.route("/files/framework-0.4.2.zip", testing::partial_content(whole, kept));

  Status status = run({});
  ASSERT_TRUE(status.ok()) << format_manager_error(status.error());
  const JsonValue& started = lines[4];
  EXPECT_EQ(started.find("event")->as_string(), "started");
  EXPECT_TRUE(started.find("resumed")->as_bool());
  EXPECT_EQ(started.find("downloadedBytes")->as_unsigned(), kept);
  EXPECT_EQ(started.find("totalBytes")->as_unsigned(), whole.size());
  // Progress counts from the kept prefix: 100000 + 262144 is the first step.
  EXPECT_EQ(lines[5].find("downloadedBytes")->as_unsigned(), kept + 262144);
  // The framework is the last artifact when no mods are selected, so its request is the last one.
  // Offsets count from 0, so with 100000 bytes kept the first missing byte is number 100000.
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().headers.at("range"), "bytes=100000-");
  auto content = os::read_file(cached("framework"));
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(*content, whole);
}

// The leftover is shorter than the declared 3000 bytes, so it looks resumable, but the server
// answers 200 with the whole body. The old bytes must be dropped and not prepended. Totals are
// null although the catalog declares a size: for a response without a length, the declared size is
// not reported in its place.
TEST_F(DownloadCatalogTest, ServerIgnoringTheRangeRestartsAndNoLengthGivesNullTotals) {
  ASSERT_TRUE(os::create_dir_all(cached("runtime").parent_path()).ok());
  ASSERT_TRUE(os::write_file(partial("runtime"), "garbage from an older file").ok());
  server.route("/files/UE4SS_v3.0.1.zip", {200, {}, body("runtime"), std::nullopt, true});

  Status status = run({});
  ASSERT_TRUE(status.ok()) << format_manager_error(status.error());
  EXPECT_EQ(events()[1], "started");
  EXPECT_FALSE(lines[1].find("resumed")->as_bool());
  EXPECT_EQ(lines[1].find("downloadedBytes")->as_unsigned(), 0u);
  for (size_t i = 1; i <= 3; ++i) EXPECT_TRUE(lines[i].find("totalBytes")->is_null()) << i;
  EXPECT_EQ(lines[3].find("downloadedBytes")->as_unsigned(), body("runtime").size());
  auto content = os::read_file(cached("runtime"));
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(*content, body("runtime"));
}

TEST_F(DownloadCatalogTest, MismatchKeepsThePartialFileAndTheCachedFileAndStops) {
  // beta's catalog digest names content the server does not send; an old
  // file already sits at its cache path.
  const std::string expected = sha256_of(body("beta"));
  // The replacement is 10 bytes long, just like beta's declared size, so the size check cannot
  // catch it and the digest has to.
  server.route("/files/beta-2.0.0.zip", {200, {}, "tampered!!", std::nullopt, false});
  ASSERT_TRUE(os::create_dir_all(cached("beta").parent_path()).ok());
  ASSERT_TRUE(os::write_file(cached("beta"), "old beta").ok());

  Status status = run();
  ASSERT_FALSE(status.ok());
  const auto* mismatch = status.error().as<err::HashMismatch>();
  ASSERT_NE(mismatch, nullptr) << format_manager_error(status.error());
  // The error names the partial file because the digest is checked before the rename; that is also
  // why the old cached file survives.
  EXPECT_EQ(mismatch->path, partial("beta"));
  EXPECT_EQ(mismatch->expected, expected);
  EXPECT_EQ(mismatch->actual, sha256_of("tampered!!"));
  EXPECT_EQ(events().back(), "progress");
  // One "planned", three runtime lines, five framework lines, then beta's "started" and
  // "progress": 11 in all, with no "artifactCompleted" for beta.
  EXPECT_EQ(events().size(), 1u + 3 + 5 + 2);
  auto kept = os::read_file(partial("beta"));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, "tampered!!");
  auto old = os::read_file(cached("beta"));
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(*old, "old beta");
  // alpha, after beta, is never asked for.
  for (const std::string& target : artifact_requests()) EXPECT_NE(target, "/files/alpha-1.3.0.zip");
}

// The leftover has all 3000 declared bytes and the right digest, so only the rename is still to
// do. The request list at the end proves it: the framework alone is fetched.
TEST_F(DownloadCatalogTest, CompletePartialFileIsMovedIntoPlaceWithoutARequest) {
  // A run killed after the body and before the rename left the runtime whole.
  ASSERT_TRUE(os::create_dir_all(cached("runtime").parent_path()).ok());
  ASSERT_TRUE(os::write_file(partial("runtime"), body("runtime")).ok());

  Status status = run({});
  ASSERT_TRUE(status.ok()) << format_manager_error(status.error());
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "planned", "started", "progress", "artifactCompleted", "started",
                          "progress", "progress", "progress", "artifactCompleted", "completed"}));
  // Told as a download resumed at the end of the file: the stream keeps the
  // shape of every download.
  EXPECT_EQ(lines[1], json(R"({"event":"started","index":1,"artifactCount":2,)"
                           R"("kind":"runtime","id":"ue4ss","version":"3.0.1",)"
                           R"("fileName":"UE4SS_v3.0.1.zip","url":")" +
                           server.url("/files/UE4SS_v3.0.1.zip") + R"(","path":)" +
                           path_json(cached("runtime")) +
                           R"(,"resumed":true,"downloadedBytes":3000,"totalBytes":3000})"));
  EXPECT_EQ(lines[2].find("downloadedBytes")->as_unsigned(), 3000u);
  EXPECT_EQ(lines[2].find("totalBytes")->as_unsigned(), 3000u);
  EXPECT_EQ(lines[3], json(R"({"event":"artifactCompleted","index":1,"artifactCount":2,)"
                           R"("kind":"runtime","id":"ue4ss","version":"3.0.1",)"
                           R"("fileName":"UE4SS_v3.0.1.zip","downloadedBytes":3000,)"
                           R"("totalBytes":3000,"path":)" +
                           path_json(cached("runtime")) + "}"));
  EXPECT_EQ(artifact_requests(), std::vector<std::string>{"/files/framework-0.4.2.zip"});
  auto content = os::read_file(cached("runtime"));
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(*content, body("runtime"));
  EXPECT_FALSE(os::stat(partial("runtime")).ok());
}

TEST_F(DownloadCatalogTest, PartialFileThatCannotBeContinuedIsDownloadedAfresh) {
  // A longer file is checked and dropped before any range is asked for; a
  // shorter one the server refuses to continue is dropped after the answer.
  const std::string& whole = body("runtime");
  struct Case {
    const char* name;
    std::string partial;
    std::vector<CannedResponse> answers;
  };
  // The first leftover is 3004 bytes against a declared 3000, so a single plain answer is enough.
  // The second asks to continue at byte 1000 but gets a 206 that starts at 0, and needs a second,
  // full answer.
  const Case cases[] = {
      {"longer than the declared size", whole + "more", {{200, {}, whole, std::nullopt, false}}},
      {"206 for another range",
       whole.substr(0, 1000),
       {testing::partial_content(whole, 0), {200, {}, whole, std::nullopt, false}}},
  };
  // The cache is emptied before each case; otherwise the second would find the runtime cached by
  // the first and download nothing. The result of that removal is ignored because no cache exists
  // on the first pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)os::remove_tree(cache);
    ASSERT_TRUE(os::create_dir_all(cached("runtime").parent_path()).ok());
    ASSERT_TRUE(os::write_file(partial("runtime"), c.partial).ok());
    server.route_in_turn("/files/UE4SS_v3.0.1.zip", c.answers);

    Status status = run({});
    ASSERT_TRUE(status.ok()) << format_manager_error(status.error());
    EXPECT_EQ(events()[1], "started");
    EXPECT_FALSE(lines[1].find("resumed")->as_bool());
    EXPECT_EQ(lines[1].find("downloadedBytes")->as_unsigned(), 0u);
    auto content = os::read_file(cached("runtime"));
    ASSERT_TRUE(content.ok());
    EXPECT_EQ(*content, whole);
  }
}

// The response has no length and does not end, so the catalog's declared size is the only bound on
// what gets written.
TEST_F(DownloadCatalogTest, EndlessArtifactFailsWithNothingUnderTheFinalName) {
  CannedResponse endless{200, {}, pattern(64 * 1024, 'e'), std::nullopt, true};
  endless.endless = true;
  server.route("/files/framework-0.4.2.zip", endless);

  Status status = run({});
  ASSERT_FALSE(status.ok());
  const auto* failed = status.error().as<err::DownloadFailed>();
  ASSERT_NE(failed, nullptr) << format_manager_error(status.error());
  EXPECT_EQ(format_manager_error(status.error()),
            server.url("/files/framework-0.4.2.zip") +
                ": the response grew past the declared size of 614400 bytes");
  EXPECT_NE(events().back(), "completed");
  // The partial file goes too, unlike after a digest mismatch or a broken connection, so a later
  // run has nothing to resume. lstat does not follow links, so even a dangling one would be
  // noticed.
  EXPECT_FALSE(os::lstat(cached("framework")).ok());
  EXPECT_FALSE(os::lstat(partial("framework")).ok());
}

// The catalog's spelling of the digest becomes the folder name, while the comparison with the
// computed lower-case digest ignores case. The path is therefore built here and not with cached().
// The stale file already there shows that existing under the right name is not enough for a cache
// hit.
TEST_F(DownloadCatalogTest, StaleCachedFileIsReplacedAndUpperCaseDigestsMatch) {
  std::string upper = sha256_of(body("framework"));
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  publish_catalog({{"framework", upper}});
  auto target = join_safe_relative_path(
      cache, "framework/velquarra.framework/0.4.2/" + upper + "/framework-0.4.2.zip");
  ASSERT_TRUE(target.ok());
  ASSERT_TRUE(os::create_dir_all(target->parent_path()).ok());
  ASSERT_TRUE(os::write_file(*target, "stale").ok());

  Status status = run({});
  ASSERT_TRUE(status.ok()) << format_manager_error(status.error());
  auto content = os::read_file(*target);
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(*content, body("framework"));
}

// The child folder makes the target a non-empty directory, which a file cannot replace. The
// download itself succeeds, so the whole body stays in the partial file, and the error names the
// cache path rather than the partial one.
TEST_F(DownloadCatalogTest, FolderInTheArtifactsPlaceIsIoOnTheCachePath) {
  ASSERT_TRUE(os::create_dir_all(cached("runtime") / "inside").ok());
  Status status = run({});
  ASSERT_FALSE(status.ok());
  const auto* io = status.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << format_manager_error(status.error());
  EXPECT_EQ(io->path, cached("runtime"));
  EXPECT_EQ(events().back(), "progress");
  auto kept = os::read_file(partial("runtime"));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, body("runtime"));
}

TEST_F(DownloadCatalogTest, FailedRenameKeepsTheVerifiedPartialAndTheOldFile) {
  ASSERT_TRUE(os::create_dir_all(cached("runtime").parent_path()).ok());
  ASSERT_TRUE(os::write_file(cached("runtime"), "old runtime").ok());
  const os::Path runtime_partial = partial("runtime");
  // The lambda limits the injected failure to this one run, so the file checks below work on an
  // undisturbed file system. The filter counts only renames of the runtime's partial file, so
  // other renames neither fail nor use up the count.
  Status status = [&] {
    testing::FailNth fail(os::FsOp::Rename, 1,
                          os::make_io_error(os::IoKind::Other, "injected failure"),
                          [&](const os::Path& path) { return path == runtime_partial; });
    return run({});
  }();
  ASSERT_FALSE(status.ok());
  const auto* io = status.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << format_manager_error(status.error());
  EXPECT_EQ(io->path, runtime_partial);
  EXPECT_EQ(events(), (std::vector<std::string>{"planned", "started", "progress"}));
  auto kept = os::read_file(runtime_partial);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, body("runtime"));
  auto old = os::read_file(cached("runtime"));
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(*old, "old runtime");
}

TEST_F(DownloadCatalogTest, BrokenBodyIsIoOnTheUrlAndTheNextRunResumes) {
  const std::string& whole = body("framework");
  const size_t sent = 300000;
  // Announces 614400 bytes but sends 300000, so the client can tell that the body was cut short.
  server.route("/files/framework-0.4.2.zip", {200, {}, whole.substr(0, sent), whole.size(), false});
  Status cut = run({});
  ASSERT_FALSE(cut.ok());
  const auto* io = cut.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << format_manager_error(cut.error());
  // The error's path field carries the URL here, because the reading side failed and not a local
  // file.
  EXPECT_EQ(path_text(io->path), server.url("/files/framework-0.4.2.zip"));
  EXPECT_NE(events().back(), "completed");
  auto held = os::read_file(partial("framework"));
  ASSERT_TRUE(held.ok());
  // All 300000 received bytes are kept, not just the 262144 of the last full progress step, so the
  // next run can ask from exactly that offset.
  EXPECT_EQ(*held, whole.substr(0, sent));

  server.route("/files/framework-0.4.2.zip", testing::partial_content(whole, sent));
  Status resumed = run({});
  ASSERT_TRUE(resumed.ok()) << format_manager_error(resumed.error());
  EXPECT_EQ(events()[1], "cacheHit");  // the runtime came through the first time
  EXPECT_TRUE(lines[2].find("resumed")->as_bool());
  // The cached runtime takes a single line this time, which puts the framework's "started" at 2
  // instead of 4.
  EXPECT_EQ(lines[2].find("downloadedBytes")->as_unsigned(), sent);
  auto content = os::read_file(cached("framework"));
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(*content, whole);
}

// Covers a catalog that cannot be fetched and a selection that cannot be planned. Both fail before
// "planned", so a reader of the stream may get no line at all and has to rely on the command's
// status.
TEST_F(DownloadCatalogTest, FailuresBeforePlanningPrintNothing) {
  server.route("/catalog.json", {404, {}, "gone", std::nullopt, false});
  Status missing = run();
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().as<err::DownloadFailed>(), nullptr);
  EXPECT_EQ(format_manager_error(missing.error()),
            server.url("/catalog.json") + ": status code 404");
  EXPECT_TRUE(lines.empty());

  // Puts the working catalog back in place of the 404, so the second failure can come only from
  // the unknown mod id.
  publish_catalog();
  Status unknown = run({"nosuchmod"});
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(lines.empty());
}

// Planning succeeds even though the cache root is a plain file, so "planned" is printed first. The
// error then names the root itself, not a folder below it, and comes before any "started" line.
TEST_F(DownloadCatalogTest, CacheRootThatIsAFileFailsAfterPlanned) {
  ASSERT_TRUE(os::write_file(cache, "not a folder").ok());
  Status status = run({});
  ASSERT_FALSE(status.ok());
  const auto* io = status.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << format_manager_error(status.error());
  EXPECT_EQ(io->path, cache);
  EXPECT_EQ(events(), std::vector<std::string>{"planned"});
}

}  // namespace
}  // namespace vq::cli
