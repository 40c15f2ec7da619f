#include "core/install/runtime_profile_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/install/testing_runtime_profile.h"
#include "core/model/documents/testing_errors.h"
#include "core/model/paths.h"

namespace vq {
namespace {

using testing::error_text;
using testing::test_runtime_profile;

constexpr const char* kModsGuard =
    "InvalidCatalog: runtime profiles must not install the UE4SS Mods directory";

struct Case {
  const char* name;
  std::vector<std::string> required;
  std::vector<std::string> optional;
  std::string mods_directory;  // empty: the default one
  std::string expected;
};

TEST(RuntimeProfilePaths, RefusesPathsThatRepeatNestOrReachIntoProtectedFolders) {
  const std::vector<Case> cases = {
      {"sane layout", {"dwmapi.dll", "ue4ss/UE4SS.dll"}, {"ue4ss/UE4SS.pdb"}, "", "ok"},
      {"sibling folders with a common prefix", {"ue4ss/a"}, {"ue4ss/ab", "ue4ssx"}, "", "ok"},
      // The runtime's own guard keeps its message.
      {"first component Mods", {"dwmapi.dll"}, {"mods/x.lua"}, "", kModsGuard},
      {"unsafe path", {"../x.dll"}, {}, "", "UnsafePackagePath: ../x.dll"},
      {"repeat",
       {"dwmapi.dll", "dwmapi.dll"},
       {},
       "",
       "InvalidCatalog: runtime profile paths overlap: dwmapi.dll and dwmapi.dll"},
      {"repeat in another case and separator",
       {"ue4ss/UE4SS.dll"},
       {"UE4SS\\ue4ss.DLL"},
       "",
       "InvalidCatalog: runtime profile paths overlap: ue4ss/UE4SS.dll and UE4SS\\ue4ss.DLL"},
      {"repeat spelled with dot components",
       {"ue4ss/x.dll"},
       {"ue4ss/./x.dll"},
       "",
       "InvalidCatalog: runtime profile paths overlap: ue4ss/x.dll and ue4ss/./x.dll"},
      {"file inside an earlier folder",
       {"ue4ss", "ue4ss/UE4SS.dll"},
       {},
       "",
       "InvalidCatalog: runtime profile paths overlap: ue4ss and ue4ss/UE4SS.dll"},
      {"folder around an earlier file",
       {"ue4ss/UE4SS.dll"},
       {"UE4SS"},
       "",
       "InvalidCatalog: runtime profile paths overlap: ue4ss/UE4SS.dll and UE4SS"},
      {"inside the profile's Mods folder",
       {"dwmapi.dll", "ue4ss/Mods/x.lua"},
       {},
       "Quendrix/Binaries/Win64/ue4ss/Mods",
       kModsGuard},
      {"equal to the profile's Mods folder",
       {"ue4ss/MODS"},
       {},
       "Quendrix/Binaries/Win64/ue4ss/Mods",
       kModsGuard},
      {"around the profile's Mods folder",
       {"dwmapi.dll"},
       {"ue4ss"},
       "Quendrix/Binaries/Win64/ue4ss/Mods",
       kModsGuard},
      {"around the default Mods folder while the profile's is elsewhere",
       {"dwmapi.dll"},
       {},
       "Quendrix/Binaries/Win64/ue4ss/Mods",
       "ok"},
      {"the runtime staging root",
       {".vqmodmanager-runtime-staging/x"},
       {},
       "",
       "InvalidCatalog: runtime profile path overlaps the runtime staging directory: "
       ".vqmodmanager-runtime-staging/x"},
      {"the runtime staging root in another case",
       {".VQModManager-Runtime-Staging"},
       {},
       "",
       "InvalidCatalog: runtime profile path overlaps the runtime staging directory: "
       ".VQModManager-Runtime-Staging"},
      // Windows drops a trailing dot, so "Mods." would name the Mods folder;
      // the safe-path rule refuses such a component outright.
      {"trailing dot", {"Mods./x"}, {}, "", "UnsafePackagePath: Mods./x"},
  };
  for (const Case& c : cases) {
    RuntimeProfile profile = test_runtime_profile(c.required, c.optional);
    if (!c.mods_directory.empty()) {
      profile.install_layout.mods_directory = c.mods_directory;
      profile.install_layout.mods_file = c.mods_directory + "/mods.txt";
    }
    const Status status = check_runtime_profile_paths(profile);
    EXPECT_EQ(status.ok() ? "ok" : error_text(status.error()), c.expected) << c.name;
  }
}

TEST(RuntimeProfilePaths, RefusesAFolderHoldingTheProfilesModsFile) {
  // Moving "ue4ss" aside would take the player's list into the backup.
  RuntimeProfile profile = test_runtime_profile({"dwmapi.dll"}, {"ue4ss"});
  profile.install_layout.mods_file = "Quendrix/Binaries/Win64/ue4ss/mods.txt";
  EXPECT_EQ(error_text(check_runtime_profile_paths(profile).error()), kModsGuard);
}

TEST(RuntimeProfilePaths, ComparesFromTheGameRootWhateverTheExecutableFolder) {
  // With the executable folder one level up, "Win64/Mods" is the default
  // Mods folder although its first component is not "Mods".
  RuntimeProfile profile = test_runtime_profile({"Win64/Mods/x.lua"}, {});
  profile.install_layout.game_executable_directory = "Quendrix/Binaries";
  EXPECT_EQ(error_text(check_runtime_profile_paths(profile).error()), kModsGuard);

  profile = test_runtime_profile({"Win64"}, {});
  profile.install_layout.game_executable_directory = "Quendrix/Binaries";
  EXPECT_EQ(error_text(check_runtime_profile_paths(profile).error()), kModsGuard);

  profile = test_runtime_profile({"Win64/dwmapi.dll"}, {});
  profile.install_layout.game_executable_directory = "Quendrix/Binaries";
  EXPECT_TRUE(check_runtime_profile_paths(profile).ok());
}

// Every pair compared, earlier path first: the first overlap this finds is
// the one the check must report, however it finds it.
std::string first_overlap_pairwise(const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> seen;
  for (const std::string& path : paths) {
    auto split = split_safe_relative_path(path);
    if (!split.ok()) return "unexpected: " + path;
    std::vector<std::string> components = *split;
    for (std::string& c : components) {
      for (char& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    for (size_t j = 0; j < seen.size(); ++j) {
      const size_t n = std::min(seen[j].size(), components.size());
      if (std::equal(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(n),
                     seen[j].begin())) {
        return "InvalidCatalog: runtime profile paths overlap: " + paths[j] + " and " + path;
      }
    }
    seen.push_back(std::move(components));
  }
  return "ok";
}

std::string check_text(const std::vector<std::string>& paths) {
  const Status status = check_runtime_profile_paths(test_runtime_profile(paths, {}));
  return status.ok() ? "ok" : error_text(status.error());
}

TEST(RuntimeProfilePaths, ReportsTheSameFirstPairAsComparingEveryPair) {
  const std::vector<std::vector<std::string>> cases = {
      // Several earlier paths overlap the offending one: the earliest wins.
      {"ue4ss/b/x", "ue4ss/a/y", "ue4ss/a/x", "ue4ss"},
      {"ue4ss/a/x", "UE4SS/A", "ue4ss/a/x"},
      // A later pair overlaps first in key order, an earlier one in profile order.
      {"z/q", "a/b", "z", "a"},
      {"a", "b", "c/d", "c/e", "b/x"},
      // Prefixes of names are not folders.
      {"ab", "a", "a b", "a.b", "a-b", "a_b", "a/b"},
      {"a/b/c", "a/b/d", "a/bc", "a/b"},
  };
  for (const auto& paths : cases) {
    EXPECT_EQ(check_text(paths), first_overlap_pairwise(paths)) << paths.back();
  }

  // Random lists over a small set of names, so that most of them overlap
  // somewhere, and somewhere else than at their end.
  std::mt19937 random(20261226);
  const std::vector<std::string> names = {"a", "A", "b", "ab", "a b", "x.dll"};
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> paths;
    const int count = 1 + static_cast<int>(random() % 7);
    for (int p = 0; p < count; ++p) {
      std::string path = "ue4ss";
      const int depth = static_cast<int>(random() % 4);
      for (int d = 0; d < depth; ++d)
        path += (random() % 2 ? "/" : "\\") + names[random() % names.size()];
      paths.push_back(path);
    }
    ASSERT_EQ(check_text(paths), first_overlap_pairwise(paths)) << round;
  }
}

TEST(RuntimeProfilePaths, ChecksAHundredThousandPathsInWellUnderASecond) {
  std::vector<std::string> paths;
  for (int i = 0; i < 100000; ++i) {
    paths.push_back("ue4ss/dir" + std::to_string(i % 300) + "/file" + std::to_string(i) + ".dll");
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(check_text(paths), "ok");
  // A folder around all of them comes last: the first of them is reported.
  paths.push_back("UE4SS/dir0");
  EXPECT_EQ(check_text(paths),
            "InvalidCatalog: runtime profile paths overlap: ue4ss/dir0/file0.dll and UE4SS/dir0");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Both checks of an optimized build take well under a second. Unoptimized
  // and sanitized builds run this code ten to thirty times slower; comparing
  // every pair would take hours in any build.
#ifdef __OPTIMIZE__
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
#else
  EXPECT_LT(elapsed, std::chrono::seconds(30));
#endif
}

}  // namespace
}  // namespace vq
