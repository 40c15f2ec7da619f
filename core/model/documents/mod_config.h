// The mod-config declaration: the settings a mod offers its user (each a
// choice of one declared option, with a default) and the JSON file inside
// the mod's folder that holds the chosen values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/json_reader.h"
#include "core/model/json_value.h"
#include "core/model/record_reader.h"

namespace vq {

inline constexpr std::string_view kModConfigSchema = "vqmods.mod-config.v1";

enum class ConfigSettingType { select };

inline constexpr EnumVariant<ConfigSettingType> kConfigSettingTypes[] = {
    {"select", ConfigSettingType::select},
};

struct ModConfigOption {
  std::string value;  // stored when chosen; may be empty
  std::string label;

  friend bool operator==(const ModConfigOption&, const ModConfigOption&) = default;
};

struct ModConfigSetting {
  std::string id;  // the key of the stored value
  std::string label;
  ConfigSettingType type = ConfigSettingType::select;
  std::string default_value;  // "default"
  bool requires_restart = false;
  std::vector<ModConfigOption> options;

  friend bool operator==(const ModConfigSetting&, const ModConfigSetting&) = default;
};

struct ModConfig {
  std::string schema;
  std::string file;  // the values file, relative to the mod's folder
  std::vector<ModConfigSetting> settings;

  friend bool operator==(const ModConfig&, const ModConfig&) = default;
};

const RecordDecl<ModConfigOption>& mod_config_option_decl();
const RecordDecl<ModConfigSetting>& mod_config_setting_decl();
const RecordDecl<ModConfig>& mod_config_decl();

JsonRead<ModConfig> read_mod_config_declaration(JsonReader& reader);
// None for null.
JsonRead<std::optional<ModConfig>> read_optional_mod_config(JsonReader& reader);
JsonRead<ModConfigSetting> read_config_setting(JsonReader& reader);
JsonRead<std::vector<ModConfigSetting>> read_config_setting_list(JsonReader& reader);
JsonRead<ModConfigOption> read_config_option(JsonReader& reader);
JsonRead<std::vector<ModConfigOption>> read_config_option_list(JsonReader& reader);

// The first rule the declaration breaks (InvalidManifest, or UnsafePackagePath
// for the values file's path), checked in a fixed order.
Status validate_mod_config(const ModConfig& config);

JsonValue write_mod_config_json(const ModConfig& config);
JsonValue write_mod_config_setting_json(const ModConfigSetting& setting);
JsonValue write_mod_config_option_json(const ModConfigOption& option);

}  // namespace vq
