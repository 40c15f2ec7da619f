// Test helpers for the report tests: a manager-release document whose
// release version is chosen by the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/model/documents/manager_release.h"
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

}  // namespace vq::testing
