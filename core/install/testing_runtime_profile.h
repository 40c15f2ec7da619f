// Test helper: a valid runtime profile whose file lists a test chooses.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/documents/runtime_profile.h"
#include "core/model/documents/testing_documents.h"
#include "core/model/record_reader.h"

namespace vq::testing {

// The shared valid profile with one verified capability and none candidate;
// its lists are dwmapi.dll, ue4ss/UE4SS.dll, ue4ss/UE4SS-settings.ini
// (required) and ue4ss/UE4SS.pdb (optional).
inline RuntimeProfile test_runtime_profile() {
  auto read = read_record_document(kTestRuntimeProfile, runtime_profile_decl());
  EXPECT_TRUE(read.ok());
  if (!read.ok()) return RuntimeProfile{};
  RuntimeProfile profile = *read;
  profile.verified_capabilities.erase("cpp-mods");
  profile.candidate_capabilities.clear();
  profile.install_layout.required_files = {"dwmapi.dll", "ue4ss/UE4SS.dll",
                                           "ue4ss/UE4SS-settings.ini"};
  profile.install_layout.optional_files = {"ue4ss/UE4SS.pdb"};
  return profile;
}

inline RuntimeProfile test_runtime_profile(std::vector<std::string> required,
                                           std::vector<std::string> optional) {
  RuntimeProfile profile = test_runtime_profile();
  profile.install_layout.required_files = std::move(required);
  profile.install_layout.optional_files = std::move(optional);
  return profile;
}

}  // namespace vq::testing
