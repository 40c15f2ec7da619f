// Test helper: a valid runtime profile whose file lists a test chooses.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/documents/runtime_profile.h"
#include "core/model/record_reader.h"

namespace vq::testing {

inline constexpr const char* kTestRuntimeProfile = R"({
  "schema": "velquarra.runtime-profile.v1",
  "id": "ue4ss-3.0.1-velquarra-18342117",
  "status": "pinned",
  "runtime": {
    "id": "ue4ss", "name": "UE4SS", "channel": "stable", "version": "3.0.1",
    "gitSha": "a1b2c3d4e5f6", "buildConfiguration": "Game__Shipping__Win64",
    "upstreamRepository": "https://example.invalid/ue4ss", "upstreamRelease": "v3.0.1"
  },
  "targetGame": {"name": "Velquarra", "build": "18342117", "engineVersion": "5.1"},
  "asset": {
    "fileName": "UE4SS_v3.0.1.zip",
    "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
    "sizeBytes": 4718592,
    "localSourcePath": "runtime/UE4SS_v3.0.1.zip",
    "downloadUrl": "https://example.invalid/UE4SS_v3.0.1.zip"
  },
  "installLayout": {
    "kind": "win64-flat",
    "gameExecutableDirectory": "Quendrix/Binaries/Win64",
    "modsDirectory": "Quendrix/Binaries/Win64/Mods",
    "modsFile": "Quendrix/Binaries/Win64/Mods/mods.txt",
    "logFile": "Quendrix/Binaries/Win64/UE4SS.log",
    "requiredFiles": ["dwmapi.dll", "ue4ss/UE4SS.dll", "ue4ss/UE4SS-settings.ini"],
    "optionalFiles": ["ue4ss/UE4SS.pdb"]
  },
  "managerPolicy": {
    "installUe4ss": true, "installFramework": true, "exposeUe4ssToUsers": false,
    "allowManualRuntimeSelection": false, "defaultModsPathMode": "ue4ss-mods-folder",
    "baseGameMutationPolicy": "runtime-files-only"
  },
  "verifiedCapabilities": {"lua-mods": {"status": "verified", "description": "Loads Lua mods"}},
  "candidateCapabilities": {},
  "validation": {"lastVerified": "2024-05-01", "evidence": ["evidence/launch.log"]},
  "notes": ["Pinned for build 18342117."]
})";

// The profile above; its lists are dwmapi.dll, ue4ss/UE4SS.dll,
// ue4ss/UE4SS-settings.ini (required) and ue4ss/UE4SS.pdb (optional).
inline RuntimeProfile test_runtime_profile() {
  auto profile = read_record_document(kTestRuntimeProfile, runtime_profile_decl());
  EXPECT_TRUE(profile.ok());
  return profile.ok() ? *profile : RuntimeProfile{};
}

inline RuntimeProfile test_runtime_profile(std::vector<std::string> required,
                                           std::vector<std::string> optional) {
  RuntimeProfile profile = test_runtime_profile();
  profile.install_layout.required_files = std::move(required);
  profile.install_layout.optional_files = std::move(optional);
  return profile;
}

}  // namespace vq::testing
