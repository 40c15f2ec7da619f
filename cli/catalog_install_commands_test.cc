/*
 * Runs the install-catalog-url command end to end against a local HTTP server and checks the files
 * it leaves in the cache and the game. The fixture publishes a catalog and its packages, and the
 * tests then send a full command line through dispatch_command. They cover a successful install
 * and a run without mod ids.
 */
#include "cli/catalog_install_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/catalog/testing_catalog_install.h"
#include "core/model/json_writer.h"
#include "os/fs.h"
#include "tests/support/http_server.h"

namespace vq::cli {
namespace {

namespace fs = std::filesystem;
using testing::ScratchRoot;

testing::CannedResponse respond(std::string body) {
  testing::CannedResponse response;
  response.body = std::move(body);
  return response;
}

// The catalog and its packages served over loopback HTTP; the runtime's
// download URL names another file than the profile's fileName.
class InstallCatalogUrlTest : public testing::CatalogInstallFixture {
 public:
  // The URL base and the runtime's URL name are set before the catalog is written out, so the
  // served document can point at the routes added below.
  InstallCatalogUrlTest() {
    url_base_ = server_.url("/files/");
    runtime_url_name_ = "ue4ss-download.zip";
    server_.route("/catalog.json", respond(write_json_pretty(write_catalog_json(catalog()))));
    server_.route("/files/" + runtime_url_name_, respond(runtime_.bytes));
    for (const testing::OfferedPackage* offer : {&framework_, &alpha_, &beta_}) {
      server_.route("/files/" + offer->file_name, respond(offer->bytes));
    }
  }
  // Going through dispatch_command also covers the table row: three positionals, then the ids as
  // trailing words.
  Status run(std::vector<std::string> ids) {
    std::vector<std::string> words = {"install-catalog-url", path_text(root()),
                                      server_.url("/catalog.json"), path_text(cache_)};
    words.insert(words.end(), ids.begin(), ids.end());
    return dispatch_command(words);
  }
  // The last component is the name from the download URL, not the profile's file name.
  fs::path runtime_cache_path() const {
    return cache_ / "runtime" / "ue4ss" / "3.0.1" / runtime_.sha256() / runtime_url_name_;
  }

  testing::TestHttpServer server_;
};

// Just alpha is requested, yet beta must be installed as well.
TEST_F(InstallCatalogUrlTest, DownloadsThenInstallsARuntimeNamedByItsUrl) {
  Status status = run({"alpha"});
  ASSERT_TRUE(status.ok()) << format_manager_error(status.error());
  EXPECT_TRUE(fs::is_regular_file(runtime_cache_path()));
  EXPECT_EQ(ScratchRoot::read(game_.win64() / "UE4SS.dll"), "new");
  EXPECT_TRUE(fs::exists(mods() / "alpha-1.2.0" / "manifest.json"));
  EXPECT_TRUE(fs::exists(mods() / "beta-2.0.0" / "manifest.json"));
}

// With no ids the runtime and framework are still downloaded, but not beta, and the mods folder
// isn't created.
TEST_F(InstallCatalogUrlTest, WithoutIdsTheCacheIsFilledBeforeTheSelectionIsRefused) {
  Status status = run({});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(format_manager_error(status.error()), "at least one catalog mod id must be selected");
  EXPECT_TRUE(fs::is_regular_file(runtime_cache_path()));
  EXPECT_TRUE(fs::is_regular_file(cache_path(framework_)));
  EXPECT_FALSE(fs::exists(cache_path(beta_)));
  EXPECT_FALSE(fs::exists(mods()));
}

}  // namespace
}  // namespace vq::cli
