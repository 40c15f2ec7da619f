// Test helpers for the catalog operations: a small valid catalog built in
// code (the shared test runtime profile, the framework, and mods added one by
// one with their latest versions).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/install/testing_game_root.h"
#include "core/install/testing_runtime_profile.h"
#include "core/model/documents/catalog.h"

namespace vq::testing {

inline constexpr std::string_view kTestGameBuild = "18342117";
inline constexpr std::string_view kTestSha =
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A catalog with the shared test runtime profile (build 18342117), framework 0.4.2 for the test
// game build, and no mods.
inline Catalog test_catalog() {
  Catalog catalog;
  catalog.schema = std::string(kCatalogSchema);
  catalog.generated_at = "2024-06-01T12:00:00Z";
  catalog.runtime = test_runtime_profile();
  CatalogFramework& framework = catalog.framework.emplace();
  framework.id = "velquarra.framework";
  framework.version = "0.4.2";
  framework.target_game_build = std::string(kTestGameBuild);
  framework.package_url = "https://mods.example.invalid/files/framework-0.4.2.zip";
  framework.package_size_bytes = 20480;
  framework.sha256 = std::string(kTestSha);
  return catalog;
}

// The latest version of a catalog mod: an artifact, the test game build
// unless `build` says otherwise, and the given dependencies.
inline CatalogVersion test_version(std::string_view version, DependencyMap dependencies = {},
                                   std::string_view build = kTestGameBuild) {
  CatalogVersion v;
  v.version = std::string(version);
  v.target_game_build = std::string(build);
  v.package_url = "https://mods.example.invalid/files/mod-" + std::string(version) + ".zip";
  v.package_size_bytes = 1024;
  v.sha256 = std::string(kTestSha);
  v.dependencies = std::move(dependencies);
  return v;
}

inline CatalogMod& add_catalog_mod(Catalog& catalog, std::string_view id,
                                   std::optional<CatalogVersion> latest) {
  CatalogMod mod;
  mod.id = std::string(id);
  mod.name = "Mod " + std::string(id);
  mod.latest = std::move(latest);
  catalog.mods.push_back(std::move(mod));
  return catalog.mods.back();
}

}  // namespace vq::testing
