/*
 * Runs the URL forms of the update and support operations against a local HTTP server and checks
 * the reports together with the requests the server recorded. The request list shows which
 * documents were fetched and in what order, which the reports alone could not prove. GoogleTest
 * builds a new fixture for each test, so game folder and request list start fresh, but within one
 * test the list keeps growing. The last test sends faulty command lines through the dispatcher and
 * expects no request at all.
 */
#include "cli/report_commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/catalog/testing_reports.h"
#include "core/model/documents/testing_errors.h"
#include "core/model/error_report.h"
#include "tests/support/http_server.h"

namespace vq::cli {
namespace {

using vq::testing::CannedResponse;
using vq::testing::ScratchRoot;
using vq::testing::TestHttpServer;

// Serves a catalog at /catalog.json and a release at /latest.json; the
// other paths answer 404.
class ReportUrlRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vq::testing::write_report_game(game_);
    server_.route("/catalog.json",
                  CannedResponse{200,
                                 {},
                                 vq::testing::catalog_json(vq::testing::kReportCatalogMods),
                                 std::nullopt,
                                 false});
    // The served release, 0.2.0, is newer than the running version 0.1.24 that the tests expect in
    // the reports.
    server_.route("/latest.json",
                  CannedResponse{200, {}, vq::testing::release_json("0.2.0"), std::nullopt, false});
  }

  // Returns the targets of the requests so far, in recorded order. Nothing clears them between
  // calls, so a second call in the same test also returns the earlier ones.
  std::vector<std::string> requested() const {
    std::vector<std::string> targets;
    for (const auto& request : server_.requests()) targets.push_back(request.target);
    return targets;
  }

  ScratchRoot game_;
  TestHttpServer server_;
};

TEST_F(ReportUrlRowsTest, UpdateChecksFetchCatalogThenRelease) {
  auto report = run_update_checks_from_urls(game_.root(), server_.url("/catalog.json"),
                                            server_.url("/latest.json"), "windows-x64");
  // This has to be an ASSERT: the lines below dereference the report, which does not exist when
  // the result is an error.
  ASSERT_TRUE(report.ok()) << format_manager_error(report.error());
  // Comparing the whole list checks the order and also that no further request was made.
  EXPECT_EQ(requested(), (std::vector<std::string>{"/catalog.json", "/latest.json"}));
  EXPECT_EQ(report->catalog_source, server_.url("/catalog.json"));
  EXPECT_EQ(report->manager_release_source, server_.url("/latest.json"));
  // The literal pins kManagerVersion, so raising the version means changing it here and in the
  // support test as well.
  EXPECT_EQ(report->current_manager_version, "0.1.24");
  EXPECT_EQ(report->summary.total_updates_available, 4u);
}

TEST_F(ReportUrlRowsTest, UpdateChecksStopAtTheFirstFailingLoad) {
  auto no_catalog = run_update_checks_from_urls(game_.root(), server_.url("/gone.json"),
                                                server_.url("/latest.json"), "windows-x64");
  ASSERT_FALSE(no_catalog.ok());
  EXPECT_EQ(build_error_report(no_catalog.error()).url, server_.url("/gone.json"));
  // The release URL was valid here, so its absence from the list proves that the catalog failure
  // stopped the chain.
  EXPECT_EQ(requested(), (std::vector<std::string>{"/gone.json"}));

  auto no_release = run_update_checks_from_urls(game_.root(), server_.url("/catalog.json"),
                                                server_.url("/gone.json"), "windows-x64");
  ASSERT_FALSE(no_release.ok());
  EXPECT_EQ(build_error_report(no_release.error()).code, "download-failed");
  // The first entry is left over from the failed catalog run above; the second run added the other
  // two.
  EXPECT_EQ(requested(), (std::vector<std::string>{"/gone.json", "/catalog.json", "/gone.json"}));
}

// The missing documents have different paths for catalog and release, so an error attached to the
// wrong part would show up in the URL comparison.
TEST_F(ReportUrlRowsTest, SupportReportFetchesBothWhateverFails) {
  struct Case {
    const char* name;
    const char* catalog;
    const char* release;
    bool catalog_ok;
    bool release_ok;
  } cases[] = {
      {"both reachable", "/catalog.json", "/latest.json", true, true},
      {"catalog unreachable", "/gone-catalog.json", "/latest.json", false, true},
      {"both unreachable", "/gone-catalog.json", "/gone-release.json", false, false},
  };
  // Number of requests made by earlier cases. It goes from 0 to 2 to 4, so the third case looks at
  // positions 4 and 5 of a list of six.
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SupportReport report = run_support_report_from_urls(
        game_.root(), server_.url(c.catalog), server_.url(c.release), "windows-x64");
    const std::vector<std::string> all = requested();
    // Must stop the test on a mismatch, because the next two lines index into the list.
    ASSERT_EQ(all.size(), seen + 2);
    EXPECT_EQ(all[seen], c.catalog);
    EXPECT_EQ(all[seen + 1], c.release);
    seen = all.size();

    // The overall flag is the conjunction of both loads: one missing document is enough to make it
    // false.
    EXPECT_EQ(report.ok, c.catalog_ok && c.release_ok);
    EXPECT_EQ(report.catalog_source, server_.url(c.catalog));
    EXPECT_EQ(report.manager_release_source, server_.url(c.release));
    EXPECT_EQ(report.current_manager_version, "0.1.24");
    EXPECT_EQ(report.catalog.ok, c.catalog_ok);
    EXPECT_EQ(report.manager_update.ok, c.release_ok);
    if (!c.catalog_ok) {
      ASSERT_TRUE(report.catalog.error);
      EXPECT_EQ(report.catalog.error->code, "download-failed");
      EXPECT_EQ(report.catalog.error->url, server_.url(c.catalog));
      // Without a catalog the launch part is skipped with a reason instead of being reported as a
      // failure of its own.
      EXPECT_EQ(report.launch.skipped_reason, "catalog metadata could not be loaded");
    }
    if (!c.release_ok) {
      ASSERT_TRUE(report.manager_update.error);
      EXPECT_EQ(report.manager_update.error->url, server_.url(c.release));
    }
  }
}

// Goes through dispatch_command rather than the run functions, since the argument errors arise
// before a command body runs.
TEST_F(ReportUrlRowsTest, ArgumentsAreTakenBeforeAnyDocumentIsFetched) {
  const std::string catalog = server_.url("/catalog.json");
  const std::string release = server_.url("/latest.json");
  const std::string root = game_.root().string();
  // The first word is the command name. With "a", "b", "c" after the three required arguments, "a"
  // is taken as the platform id, and the error names "b", the first word too many.
  struct Case {
    std::vector<std::string> words;
    const char* error;
  } cases[] = {
      {{"manager-release-url", release, "windows-x64", "extra"},
       "unexpected platform id argument: extra"},
      {{"update-checks-url", root, catalog, release, "a", "b", "c"},
       "unexpected platform id argument: b"},
      {{"support-report-url", root, catalog, release, "a", "b"},
       "unexpected platform id argument: b"},
      {{"support-report-url", root, catalog}, "missing manager release URL argument"},
      {{"update-checks-url", root}, "missing catalog URL argument"},
      {{"publishing-contract-url"}, "missing publishing validation contract URL argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    const Status status = dispatch_command(c.words);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(format_manager_error(status.error()), c.error);
  }
  // Checked once after the loop: a single fetch by one of the cases would make this fail.
  EXPECT_TRUE(requested().empty());
}

}  // namespace
}  // namespace vq::cli
