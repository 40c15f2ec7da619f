// Test helper for the catalog install tests: a game install, an artifact
// cache and a catalog with a runtime, the framework and two mods, alpha
// (which needs beta) and beta, each a real ZIP package.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/install/testing_game_root.h"
#include "core/install/testing_mod_package.h"
#include "core/model/documents/catalog.h"
#include "core/model/documents/runtime_profile.h"
#include "core/model/documents/testing_documents.h"
#include "core/model/record_reader.h"
#include "os/sha256.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

namespace vq::testing {

inline std::string sha256_of(std::string_view data) {
  os::Sha256 sha;
  sha.update(data.data(), data.size());
  return os::hex_lower(sha.finish());
}

// One package the catalog offers: where it lives in the cache and its bytes.
struct OfferedPackage {
  std::string kind_folder;
  std::string id;
  std::string version;
  std::string file_name;
  std::string bytes;
  std::string sha256() const { return sha256_of(bytes); }
};

inline std::string zip_of(const std::vector<TestEntry>& entries) {
  return build_zip(TestArchive{.entries = entries});
}

// The runtime package for the shared test profile: its three required files
// at the archive root, each holding `content`.
inline std::string runtime_zip(std::string_view content) {
  std::vector<TestEntry> entries;
  for (const char* name : {"dwmapi.dll", "UE4SS.dll", "UE4SS-settings.ini"}) {
    entries.push_back(TestEntry{.name = name, .data = std::string(content)});
  }
  return zip_of(entries);
}

// Members are public so that tables of cases can arrange them.
class CatalogInstallFixture : public ::testing::Test {
 public:
  CatalogInstallFixture() { std::filesystem::create_directories(game_.win64()); }

  const std::filesystem::path& root() const { return game_.root(); }
  std::filesystem::path mods() const { return game_.mods(); }

  // Package URLs are `url_base_` and the file name; `runtime_url_name_`
  // names the runtime's download, which may differ from its fileName.
  Catalog catalog() const {
    Catalog catalog;
    catalog.schema = std::string(kCatalogSchema);
    catalog.generated_at = "2024-06-01T12:00:00Z";
    auto runtime = read_record_document(kTestRuntimeProfile, runtime_profile_decl());
    EXPECT_TRUE(runtime.ok());
    if (runtime.ok()) catalog.runtime = *runtime;
    catalog.runtime->asset.file_name = runtime_.file_name;
    catalog.runtime->asset.download_url = url_base_ + runtime_url_name_;
    catalog.runtime->asset.sha256 = runtime_.sha256();
    CatalogFramework framework;
    framework.id = framework_.id;
    framework.version = framework_.version;
    framework.target_game_build = "18342117";
    framework.package_url = url_base_ + framework_.file_name;
    framework.sha256 = framework_.sha256();
    catalog.framework = framework;
    catalog.mods.push_back(catalog_mod(alpha_, {{"beta", ">=2.0.0"}}));
    catalog.mods.push_back(catalog_mod(beta_, {}));
    return catalog;
  }

  CatalogMod catalog_mod(const OfferedPackage& offer, DependencyMap dependencies) const {
    CatalogMod mod;
    mod.id = offer.id;
    mod.name = "Name of " + offer.id;
    CatalogVersion latest;
    latest.version = offer.version;
    latest.target_game_build = "18342117";
    latest.package_url = url_base_ + offer.file_name;
    latest.sha256 = offer.sha256();
    latest.dependencies = std::move(dependencies);
    mod.latest = latest;
    return mod;
  }

  // The structured cache path of a package, named by `file_name`.
  std::filesystem::path cache_path(const OfferedPackage& offer) const {
    return cache_ / offer.kind_folder / offer.id / offer.version / offer.sha256() / offer.file_name;
  }
  void cache(const OfferedPackage& offer) { ScratchRoot::write(cache_path(offer), offer.bytes); }
  void cache_all() {
    for (const OfferedPackage* offer : {&runtime_, &framework_, &alpha_, &beta_}) cache(*offer);
  }

  ScratchRoot game_;
  TempDir cache_dir_;
  std::filesystem::path cache_ = cache_dir_.path() / "cache";
  std::string url_base_ = "https://example.invalid/files/";
  OfferedPackage runtime_{"runtime", "ue4ss", "3.0.1", "UE4SS_v3.0.1.zip", runtime_zip("new")};
  std::string runtime_url_name_ = "UE4SS_v3.0.1.zip";
  OfferedPackage framework_{"framework", "velquarra.framework", "0.4.2", "framework-0.4.2.zip",
                            zip_of(mod_entries("", "velquarra.framework", "0.4.2"))};
  OfferedPackage alpha_{"mods", "alpha", "1.2.0", "alpha-1.2.0.zip",
                        zip_of(mod_entries("", "alpha", "1.2.0"))};
  OfferedPackage beta_{"mods", "beta", "2.0.0", "beta-2.0.0.zip",
                       zip_of(mod_entries("", "beta", "2.0.0"))};
};

}  // namespace vq::testing
