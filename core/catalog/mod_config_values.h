// Per-mod configuration values: the file a mod's declaration names inside its
// folder, read into the effective values (defaults overlaid with valid stored
// choices), and one choice written at a time while keeping everything else
// in the file.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/model/documents/mod_config.h"
#include "core/model/errors.h"
#include "core/model/json_value.h"

namespace vq {

inline constexpr std::string_view kModConfigStateSchema = "vqmodmanager.mod-config-state.v1";

// Setting id -> effective value, one entry per declared setting.
using ModConfigValues = std::map<std::string, std::string>;

// The declaration's values file joined onto the mod folder, after the
// declaration itself has been validated.
Result<std::filesystem::path> mod_config_values_path(const std::filesystem::path& mod_dir,
                                                     const ModConfig& config);

// Every declared setting takes its stored value when that is a string equal
// to one of its options, else its default. A missing file (or a folder at
// the path) and a document that is not an object give all defaults. Io or
// InvalidJson with the values path.
Result<ModConfigValues> read_mod_config_values(const std::filesystem::path& values_path,
                                               const ModConfig& config);

// Sets one key of the values file to a string and writes the whole document
// back (pretty, keys sorted, final LF) through a replacing write, keeping
// every other key. A malformed existing file is never overwritten. The read
// and the rewrite hold the lock on the file's folder, so concurrent changes
// of one mod's settings all land. The id and value are not checked here.
Status write_mod_config_value(const std::filesystem::path& values_path, std::string_view setting_id,
                              std::string_view value);

// True when `value` equals one of the setting's option values byte for byte.
bool setting_allows_value(const ModConfigSetting& setting, std::string_view value);

struct ModConfigView {
  std::string schema{kModConfigStateSchema};
  std::string id;      // the installed manifest's id
  std::string name;    // the installed manifest's name
  std::string folder;  // the mod folder name as passed
  std::filesystem::path config_file;
  ModConfig mod_config;
  ModConfigValues values;

  friend bool operator==(const ModConfigView&, const ModConfigView&) = default;
};

// The installed mod Mods/<folder> of the game root, its declaration and its
// effective values. Nothing is written.
Result<ModConfigView> read_mod_config(const std::filesystem::path& game_root,
                                      std::string_view folder);

// Checks the setting id and the value against the installed declaration,
// stores the value, and returns the view as the file now holds it.
Result<ModConfigView> set_mod_config(const std::filesystem::path& game_root,
                                     std::string_view folder, std::string_view setting_id,
                                     std::string_view value);

// "schema", "id", "name", "folder", "configFile", "modConfig", "values".
JsonValue write_mod_config_view_json(const ModConfigView& view);

}  // namespace vq
