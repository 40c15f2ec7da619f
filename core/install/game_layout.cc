/*
 * Turns a game root and relative paths into a GameLayout, then probes the disk to set its two
 * flags. The default and profile entry points both end in resolve_game_layout and differ only in
 * the paths and markers they pass. A path that fails the safe join ends the call with that error,
 * while an absent file only leaves a flag false, so a root that does not exist still resolves.
 */
#include "core/install/game_layout.h"

#include "core/model/documents/runtime_profile.h"
#include "core/model/paths.h"
#include "os/fs.h"
#include "os/utf.h"

namespace vq {
namespace {

// Follows links; a failure of any kind counts as absent.
bool exists_following_links(const std::filesystem::path& path) { return os::stat(path).ok(); }

}  // namespace

Result<GameLayout> resolve_game_layout(const std::filesystem::path& root,
                                       std::string_view executable_dir, std::string_view mods_dir,
                                       std::string_view mods_file,
                                       const std::vector<std::string>& markers) {
  GameLayout layout;
  layout.root = root;
  VQ_TRY_ASSIGN(layout.win64_dir, join_safe_relative_path(root, executable_dir));
  VQ_TRY_ASSIGN(layout.mods_dir, join_safe_relative_path(root, mods_dir));
  VQ_TRY_ASSIGN(layout.mods_txt, join_safe_relative_path(root, mods_file));

  // An empty list has to give false here, since the loop would otherwise leave the flag true with
  // nothing checked. With markers it starts true and the first absent one clears it.
  layout.has_ue4ss = !markers.empty();
  for (const std::string& marker : markers) {
    VQ_TRY_ASSIGN(std::filesystem::path marker_path,
                  join_safe_relative_path(layout.win64_dir, marker));
    if (!exists_following_links(marker_path)) {
      layout.has_ue4ss = false;
      break;
    }
  }
  // Stricter than the marker probe: a folder named manifest.json does not count.
  layout.has_framework =
      os::is_file(layout.mods_dir / std::string(kFrameworkFolder) / "manifest.json");
  return layout;
}

Result<GameLayout> resolve_default_game_layout(const std::filesystem::path& root) {
  return resolve_game_layout(root, kDefaultGameExecutableDirectory, kDefaultModsDirectory,
                             kDefaultModsFile, {});
}

Result<GameLayout> resolve_runtime_game_layout(const std::filesystem::path& root,
                                               const RuntimeProfile& profile) {
  VQ_TRY(validate_runtime_profile(profile));
  const RuntimeInstallLayout& layout = profile.install_layout;
  return resolve_game_layout(root, layout.game_executable_directory, layout.mods_directory,
                             layout.mods_file, layout.required_files);
}

JsonValue write_game_layout_json(const GameLayout& layout) {
  JsonValue json = JsonValue::object();
  json.set("root", os::path_to_utf8(layout.root));
  json.set("win64_dir", os::path_to_utf8(layout.win64_dir));
  json.set("mods_dir", os::path_to_utf8(layout.mods_dir));
  json.set("mods_txt", os::path_to_utf8(layout.mods_txt));
  json.set("has_ue4ss", layout.has_ue4ss);
  json.set("has_framework", layout.has_framework);
  return json;
}

}  // namespace vq
