// GameLayout: the folders and the mods list derived from a game install
// root, and whether the UE4SS runtime and the framework are present.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/errors.h"
#include "core/model/json_value.h"

namespace vq {

struct GameLayout {
  std::filesystem::path root;  // as the caller gave it
  std::filesystem::path win64_dir;
  std::filesystem::path mods_dir;
  std::filesystem::path mods_txt;
  bool has_ue4ss = false;
  bool has_framework = false;
};

inline constexpr std::string_view kDefaultGameExecutableDirectory = "Quendrix/Binaries/Win64";
inline constexpr std::string_view kDefaultModsDirectory = "Quendrix/Binaries/Win64/Mods";
inline constexpr std::string_view kDefaultModsFile = "Quendrix/Binaries/Win64/Mods/mods.txt";
inline constexpr std::string_view kFrameworkFolder = "VelquarraFramework";

// Joins the three relative paths onto the root (each on the root itself) and
// probes the markers (joined onto the executable folder) and the framework.
Result<GameLayout> resolve_game_layout(const std::filesystem::path& root,
                                       std::string_view executable_dir, std::string_view mods_dir,
                                       std::string_view mods_file,
                                       const std::vector<std::string>& markers);

// The layout of a plain install: default paths and no runtime markers, so
// has_ue4ss is always false.
Result<GameLayout> resolve_default_game_layout(const std::filesystem::path& root);

struct RuntimeProfile;

// The layout a runtime profile describes: its install layout's folders and
// mods list, and its required files as the runtime markers. The profile is
// validated first; its error is returned unchanged.
Result<GameLayout> resolve_runtime_game_layout(const std::filesystem::path& root,
                                               const RuntimeProfile& profile);

// The layout record as JSON: "root", "win64_dir", "mods_dir", "mods_txt"
// (paths as text) and "has_ue4ss", "has_framework".
JsonValue write_game_layout_json(const GameLayout& layout);

}  // namespace vq
