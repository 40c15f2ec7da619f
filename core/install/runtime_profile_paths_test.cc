#include "core/install/runtime_profile_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/install/testing_runtime_profile.h"
#include "core/model/documents/testing_errors.h"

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

}  // namespace
}  // namespace vq
