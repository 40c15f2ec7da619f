// The manifest at the root of every mod folder ("manifest.json"): who the
// mod is, the game build it targets, its entrypoints, the mods it depends on
// and loads after, and its optional mod-config declaration.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/documents/mod_config.h"
#include "core/model/documents/mod_entrypoint.h"
#include "core/model/json_reader.h"
#include "core/model/json_value.h"
#include "core/model/record_reader.h"
#include "core/model/rules.h"

namespace vq {

// The game's mod framework; every other mod depends on it and loads after it.
inline constexpr std::string_view kFrameworkModId = "velquarra.framework";
inline constexpr std::string_view kModManifestFileName = "manifest.json";

struct ModManifest {
  std::string id;
  std::string name;
  std::string version;
  std::string target_game_build;
  std::optional<std::string> description;
  std::vector<std::string> authors;
  std::vector<ModEntrypoint> entrypoints;
  DependencyMap dependencies;
  std::vector<std::string> load_after;
  std::optional<ModConfig> mod_config;

  friend bool operator==(const ModManifest&, const ModManifest&) = default;
};

const RecordDecl<ModManifest>& mod_manifest_decl();
JsonRead<ModManifest> read_mod_manifest(JsonReader& reader);

// The first rule the manifest breaks, checked in a fixed order.
Status validate_mod_manifest(const ModManifest& manifest);

// Reads, parses and validates a manifest file (Io / InvalidJson carry `path`).
Result<ModManifest> load_mod_manifest_from_file(const std::filesystem::path& path);
// The same for "manifest.json" inside `mod_dir`; errors carry the joined path.
Result<ModManifest> load_mod_manifest_from_dir(const std::filesystem::path& mod_dir);

// True when an entry is "velquarra.framework" (byte for byte).
bool loads_after_framework(const std::vector<std::string>& load_after);

JsonValue write_mod_manifest_json(const ModManifest& manifest);

}  // namespace vq
