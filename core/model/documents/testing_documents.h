// Test helpers for the document tests: a valid runtime profile and a
// fixture that writes documents into a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "os/fs.h"
#include "os/utf.h"
#include "tests/support/temp_dir.h"

namespace vq::testing {

// A pinned runtime profile that reads and validates: one verified capability
// in the odd object form of a status, one candidate capability, and required
// files dwmapi.dll, UE4SS.dll and UE4SS-settings.ini with UE4SS.pdb optional.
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
    "requiredFiles": ["dwmapi.dll", "UE4SS.dll", "UE4SS-settings.ini"],
    "optionalFiles": ["UE4SS.pdb"]
  },
  "managerPolicy": {
    "installUe4ss": true, "installFramework": true, "exposeUe4ssToUsers": false,
    "allowManualRuntimeSelection": false, "defaultModsPathMode": "ue4ss-mods-folder",
    "baseGameMutationPolicy": "runtime-files-only"
  },
  "verifiedCapabilities": {
    "lua-mods": {"status": "verified", "description": "Loads Lua mods"},
    "cpp-mods": {"status": {"verified": null}, "description": "Loads C++ mods"}
  },
  "candidateCapabilities": {
    "blueprint-mods": {"status": "candidate", "description": "Blueprint mods"}
  },
  "validation": {"lastVerified": "2024-05-01", "evidence": ["evidence/launch.log"]},
  "notes": ["Pinned for build 18342117."]
})";

// Writes documents into a temporary folder for the loaders to read.
class DocumentFileTest : public ::testing::Test {
 protected:
  // The file:// URL of a local path: file:///tmp/... here, file:///C:/... on
  // Windows.
  static std::string url_of(const os::Path& path) {
    std::string text = os::path_to_utf8(path);
    for (char& c : text) {
      if (c == '\\') c = '/';
    }
    return "file://" + std::string(text.front() == '/' ? "" : "/") + text;
  }

  os::Path write(const char* name, std::string_view content) {
    const os::Path path = dir_ / name;
    EXPECT_TRUE(os::write_file(path, content).ok());
    return path;
  }
  TempDir dir_;
};

}  // namespace vq::testing
