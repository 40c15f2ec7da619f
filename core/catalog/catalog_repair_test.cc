/*
 * Runs the repair against a scratch game folder, once from a filled cache and otherwise through a
 * local HTTP server that hands out the catalog and its packages. The fixture derives from the
 * shared install fixture and adds the server and its routes. The tests look at the report, the
 * files left on disk, the cache path of the runtime and, for failed downloads, that the game
 * folder is unchanged.
 */
#include "core/catalog/catalog_repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/catalog/testing_catalog_install.h"
#include "core/model/json_writer.h"
#include "os/fs.h"
#include "tests/support/http_server.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using testing::ScratchRoot;
using testing::snapshot;

std::string error_message(const ManagerError& error) { return format_manager_error(error); }

testing::CannedResponse respond(int status, std::string body) {
  testing::CannedResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

class CatalogRepairTest : public testing::CatalogInstallFixture {
 public:
  // Points the fixture's package URLs at the /files/ routes that serve_all sets up.
  CatalogRepairTest() { url_base_ = server_.url("/files/"); }

  // Serves the catalog and every package (the runtime under its URL name).
  void serve_all() {
    server_.route("/catalog.json", respond(200, write_json_pretty(write_catalog_json(catalog()))));
    // The route takes the name as it is at this call, so a test that changes runtime_url_name_ has
    // to do so before serve_all.
    server_.route("/files/" + runtime_url_name_, respond(200, runtime_.bytes));
    for (const testing::OfferedPackage* offer : {&framework_, &alpha_, &beta_}) {
      server_.route("/files/" + offer->file_name, respond(200, offer->bytes));
    }
  }
  Result<CatalogRepairReport> repair_from_url(std::vector<std::string> ids) {
    return repair_catalog_from_url(root(), server_.url("/catalog.json"), cache_, ids);
  }

  testing::TestHttpServer server_;
};

TEST_F(CatalogRepairTest, WithoutIdsInstallsRuntimeAndFrameworkAndReportsTheResult) {
  cache_all();
  auto report = repair_catalog(root(), catalog(), cache_, {});
  ASSERT_TRUE(report.ok()) << error_message(report.error());
  EXPECT_EQ(report->schema, "vqmodmanager.catalog-repair.v1");
  EXPECT_EQ(report->catalog_schema, "vqmods.catalog.v1");
  EXPECT_EQ(report->catalog_generated_at, "2024-06-01T12:00:00Z");
  EXPECT_TRUE(report->install.selected_mods.empty());
  EXPECT_TRUE(report->install.installed_mods.empty());
  EXPECT_EQ(report->install.enabled_mods, (std::vector<std::string>{"VelquarraFramework"}));
  // The state is the one after the install.
  EXPECT_TRUE(report->state.runtime.installed);
  EXPECT_TRUE(report->state.framework.installed);
  EXPECT_TRUE(report->state.framework.enabled);
  // No game executable: not ready to launch, which is no failure.
  EXPECT_FALSE(report->launch.ready);
  EXPECT_FALSE(report->launch.blocking_issues.empty());

  const JsonValue json = write_catalog_repair_report_json(*report);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.as_object()) keys.push_back(key);
  // The expected keys are in alphabetical order, not in the order the writer sets them: "schema"
  // is set first but comes fifth here.
  EXPECT_EQ(keys, (std::vector<std::string>{"catalogGeneratedAt", "catalogSchema", "install",
                                            "launch", "schema", "state"}));
}

TEST_F(CatalogRepairTest, FromAUrlFillsTheCacheFirstEvenForARuntimeNamedByItsUrl) {
  runtime_url_name_ = "ue4ss-latest-download.zip";
  serve_all();
  auto report = repair_from_url({"alpha"});
  ASSERT_TRUE(report.ok()) << error_message(report.error());
  EXPECT_EQ(ScratchRoot::read(game_.win64() / "UE4SS.dll"), "new");
  // One selected id leads to two installed mods, and alpha is the second of them.
  ASSERT_EQ(report->install.installed_mods.size(), 2u);
  EXPECT_EQ(report->install.installed_mods[1].folder, "alpha-1.2.0");
  // The cached file keeps the name from the URL, below folders for the runtime id, its version and
  // its digest.
  EXPECT_TRUE(fs::is_regular_file(cache_ / "runtime" / "ue4ss" / "3.0.1" / runtime_.sha256() /
                                  "ue4ss-latest-download.zip"));
}

// A download that fails or brings the wrong bytes ends the repair before
// the game folder is touched.
TEST_F(CatalogRepairTest, AFailedOrWrongDownloadChangesNothingInTheGame) {
  struct Case {
    const char* name;
    testing::CannedResponse framework_response;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"request fails", respond(404, "gone"), "/files/framework-0.4.2.zip"},
      {"digest differs", respond(200, "not the framework"), "sha256 mismatch"},
  };
  // Gives the snapshot an existing mods list to compare, so a repair that rewrote the list before
  // failing would show up.
  ScratchRoot::write(game_.mods_txt(), "Other : 1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve_all();
    // Set after serve_all, which has just routed the good framework package under this same path;
    // the other way round the good package would be served.
    server_.route("/files/" + framework_.file_name, c.framework_response);
    const std::map<std::string, std::string> before = snapshot(root());
    auto report = repair_from_url({"beta"});
    ASSERT_FALSE(report.ok());
    EXPECT_NE(error_message(report.error()).find(c.expected), std::string::npos)
        << error_message(report.error());
    EXPECT_EQ(snapshot(root()), before);
  }
}

}  // namespace
}  // namespace vq
