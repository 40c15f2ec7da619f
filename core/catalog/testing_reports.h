// Test helpers for the report tests: a manager-release document whose
// release version is chosen by the test, and a catalog with a runtime
// profile, the framework and mods in every state an update check counts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/install/testing_game_root.h"
#include "core/install/testing_mod_package.h"
#include "core/model/documents/manager_release.h"
#include "core/model/documents/testing_documents.h"
#include "core/model/json_reader.h"
#include "core/model/record_reader.h"

namespace vq::testing {

// Two platforms: "windows-x64" with every key and "Linux-ARM64" (mixed
// case) with only the required ones.
inline std::string release_json(std::string_view version) {
  return R"({
  "schema": "vqmods.manager-release.v1",
  "generatedAt": "2024-06-01T12:00:00Z",
  "release": {
    "name": "vqmodmanager",
    "version": ")" +
         std::string(version) + R"(",
    "channel": "stable",
    "targetGameBuild": "18342117",
    "dependencies": {"velquarra.framework": ">=1.0.0"},
    "platforms": [
      {"id": "windows-x64", "label": "Windows 64-bit",
       "downloadUrl": "https://mods.example.invalid/files/vqmodmanager.zip",
       "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
       "artifactStatus": "published", "downloadEnabled": true,
       "sourceExecutableSha256": "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae"},
      {"id": "Linux-ARM64", "label": "Linux ARM",
       "downloadUrl": "https://mods.example.invalid/files/arm.zip",
       "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"}
    ],
    "catalogUrl": "https://mods.example.invalid/api/v1/catalog.json",
    "notes": ["Faster catalog loading."]
}
}
)";
}

inline ManagerReleaseDocument release_document(std::string_view version) {
  JsonRead<ManagerReleaseDocument> document =
      read_record_document(release_json(version), manager_release_document_decl());
  EXPECT_TRUE(document.ok());
  return document.ok() ? *document : ManagerReleaseDocument{};
}

// The catalog's mods, each against the install that report_game() builds
// (runtime build 18342117, framework 1.0.0 installed and enabled; the
// catalog offers framework 1.2.0):
// - example.alpha: 1.0.0 installed and enabled, 2.0.0 offered;
// - example.beta: 1.0.0 installed but disabled, 1.5.0 offered;
// - example.gamma: installed, offered for another game build, depends on
//   example.epsilon;
// - example.delta: installed, depends on example.epsilon, which is not;
// - example.epsilon: not installed; example.zeta: not installed, offered
//   for another game build.
inline constexpr const char* kReportCatalogMods = R"json([
    {"id": "example.alpha", "name": "Alpha", "versions": [],
     "latest": {"version": "2.0.0", "targetGameBuild": "18342117",
                "packageUrl": "https://mods.example.invalid/alpha-2.0.0.zip",
                "sha256": "1111111111111111111111111111111111111111111111111111111111111111",
                "dependencies": {"velquarra.framework": ">=1.0.0"}}},
    {"id": "example.beta", "name": "Beta", "versions": [],
     "latest": {"version": "1.5.0", "targetGameBuild": "18342117",
                "packageUrl": "https://mods.example.invalid/beta-1.5.0.zip",
                "sha256": "2222222222222222222222222222222222222222222222222222222222222222"}},
    {"id": "example.gamma", "name": "Gamma", "versions": [],
     "latest": {"version": "1.0.0", "targetGameBuild": "17000000",
                "packageUrl": "https://mods.example.invalid/gamma-1.0.0.zip",
                "sha256": "3333333333333333333333333333333333333333333333333333333333333333",
                "dependencies": {"example.epsilon": ">=1.0.0"}}},
    {"id": "example.delta", "name": "Delta", "versions": [],
     "latest": {"version": "1.0.0", "targetGameBuild": "18342117",
                "packageUrl": "https://mods.example.invalid/delta-1.0.0.zip",
                "sha256": "4444444444444444444444444444444444444444444444444444444444444444",
                "dependencies": {"example.epsilon": ">=1.0.0"}}},
    {"id": "example.epsilon", "name": "Epsilon", "versions": [],
     "latest": {"version": "1.0.0", "targetGameBuild": "18342117",
                "packageUrl": "https://mods.example.invalid/epsilon-1.0.0.zip",
                "sha256": "5555555555555555555555555555555555555555555555555555555555555555"}},
    {"id": "example.zeta", "name": "Zeta", "versions": [],
     "latest": {"version": "1.0.0", "targetGameBuild": "17000000",
                "packageUrl": "https://mods.example.invalid/zeta-1.0.0.zip",
                "sha256": "6666666666666666666666666666666666666666666666666666666666666666"}}
  ])json";

inline constexpr const char* kReportFramework = R"json({
    "name": "Velquarra Framework", "version": "1.2.0", "targetGameBuild": "18342117",
    "packageUrl": "https://mods.example.invalid/framework-1.2.0.zip",
    "sha256": "7777777777777777777777777777777777777777777777777777777777777777"})json";

// A catalog document; `framework`, `runtime` and `manager` are JSON texts,
// an empty one leaves its key out.
inline std::string catalog_json(std::string_view mods,
                                std::string_view framework = kReportFramework,
                                std::string_view runtime = kTestRuntimeProfile,
                                std::string_view manager = "") {
  std::string text =
      R"json({"schema": "vqmods.catalog.v1", "generatedAt": "2024-06-02T00:00:00Z")json";
  if (!runtime.empty()) text += ", \"runtime\": " + std::string(runtime);
  if (!framework.empty()) text += ", \"framework\": " + std::string(framework);
  if (!manager.empty()) text += ", \"manager\": " + std::string(manager);
  return text + ", \"mods\": " + std::string(mods) + "}";
}

// The install the catalog's mods are described against, with one mod the
// catalog does not know and one folder whose manifest does not load.
inline void write_report_game(const ScratchRoot& game) {
  for (const char* file : {"dwmapi.dll", "UE4SS.dll", "UE4SS-settings.ini"}) {
    ScratchRoot::write(game.win64() / file, "runtime");
  }
  write_mod_folder(game.mods() / "VelquarraFramework", "velquarra.framework", "1.0.0");
  write_mod_folder(game.mods() / "Alpha", "example.alpha", "1.0.0");
  write_mod_folder(game.mods() / "Beta", "example.beta", "1.0.0");
  write_mod_folder(game.mods() / "Gamma", "example.gamma", "1.0.0");
  write_mod_folder(game.mods() / "Delta", "example.delta", "1.0.0");
  write_mod_folder(game.mods() / "Other", "other.mod", "3.0.0");
  ScratchRoot::write(game.mods() / "Broken" / "manifest.json", "{");
  ScratchRoot::write(game.mods_txt(),
                     "VelquarraFramework : 1\nAlpha : 1\nBeta : 0\nGamma : 1\nDelta : 1\n");
}

}  // namespace vq::testing
