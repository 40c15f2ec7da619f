/*
 * Declares how the three mod-config records map to JSON and checks a parsed declaration against
 * the rules that types alone cannot express. Readers and writers share the same record
 * declarations, so a key or field changed there changes both directions. Reading does not
 * validate: a caller that needs a usable declaration runs validate_mod_config on the result.
 * Validation stops at the first broken rule, going from the file-level rules to the settings in
 * order, and within a setting to its options.
 */
#include "core/model/documents/mod_config.h"

#include <set>
#include <utility>

#include "core/model/errors.h"
#include "core/model/paths.h"
#include "core/model/rules.h"

namespace vq {
namespace {

// Compares ranges directly instead of using the C library's classification, so the locale plays no
// part and bytes from 0x80 up, which may be negative as char, are simply not letters.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The size test must come first, as the subtraction would wrap around for a shorter text. For
// "Settings.JSON" and ".json" it compares the part from position 8.
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

// Needs a non-empty id because it reads id[0]; validate_setting rejects the empty one beforehand.
// Accepts up to 64 characters: a letter, then letters, digits or underscores.
bool is_valid_setting_id(std::string_view id) {
  if (id.size() > 64 || !is_ascii_letter(id[0])) return false;
  for (char c : id.substr(1)) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_') return false;
  }
  return true;
}

// Checks one setting. The caller passes the same seen_ids for every setting of a declaration,
// which is how a repeat across settings is found.
Status validate_setting(const ModConfigSetting& setting, std::set<std::string>& seen_ids) {
  if (setting.id.empty()) return invalid_manifest("modConfig setting id is empty");
  if (!is_valid_setting_id(setting.id)) {
    return invalid_manifest("modConfig setting id is invalid: " + setting.id);
  }
  // Stores the lowercased id, so "Fog" after "fog" is a repeat, while the message keeps the
  // spelling as declared.
  if (!seen_ids.insert(ascii_lowercase(setting.id)).second) {
    return invalid_manifest("modConfig setting is duplicated: " + setting.id);
  }
  if (is_blank(setting.label)) {
    return invalid_manifest("modConfig setting label is empty: " + setting.id);
  }
  if (setting.options.empty()) {
    return invalid_manifest("modConfig select setting has no options: " + setting.id);
  }
  // The views point into setting.options, which outlives this set and is not changed here. Values
  // are compared exactly, so "normal" and "Normal" are two options.
  std::set<std::string_view> seen_values;
  bool default_declared = false;
  for (const ModConfigOption& option : setting.options) {
    if (!seen_values.insert(option.value).second) {
      return invalid_manifest("modConfig option value is duplicated for " + setting.id + ": " +
                              option.value);
    }
    if (is_blank(option.label)) {
      return invalid_manifest("modConfig option label is empty for " + setting.id);
    }
    // An exact comparison as well. An empty default passes if some option has the empty value.
    if (option.value == setting.default_value) default_declared = true;
  }
  if (!default_declared) {
    return invalid_manifest("modConfig default is not a declared option for " + setting.id);
  }
  return Ok{};
}

}  // namespace

// The declaration is built on the first call and lives until the program ends, so other
// declarations can refer to it whatever the order of initialization between source files.
const RecordDecl<ModConfigOption>& mod_config_option_decl() {
  static const RecordDecl<ModConfigOption> decl(
      "ModConfigOption", {
                             required_field("value", &ModConfigOption::value, text()),
                             required_field("label", &ModConfigOption::label, text()),
                         });
  return decl;
}

// The order of the fields is also the order of elements in the array form, so moving one changes
// which arrays can be read. Only requiresRestart may be left out.
const RecordDecl<ModConfigSetting>& mod_config_setting_decl() {
  static const RecordDecl<ModConfigSetting> decl(
      "ModConfigSetting",
      {
          required_field("id", &ModConfigSetting::id, text()),
          required_field("label", &ModConfigSetting::label, text()),
          required_field("type", &ModConfigSetting::type, enumeration(kConfigSettingTypes)),
          required_field("default", &ModConfigSetting::default_value, text()),
          defaulted_field("requiresRestart", &ModConfigSetting::requires_restart, boolean()),
          required_field("options", &ModConfigSetting::options,
                         list(record(mod_config_option_decl()))),
      });
  return decl;
}

const RecordDecl<ModConfig>& mod_config_decl() {
  static const RecordDecl<ModConfig> decl(
      "ModConfig",
      {
          required_field("schema", &ModConfig::schema, text()),
          required_field("file", &ModConfig::file, text()),
          required_field("settings", &ModConfig::settings, list(record(mod_config_setting_decl()))),
      });
  return decl;
}

JsonRead<ModConfig> read_mod_config_declaration(JsonReader& reader) {
  return read_record(reader, mod_config_decl());
}

JsonRead<std::optional<ModConfig>> read_optional_mod_config(JsonReader& reader) {
  return read_optional_record(reader, mod_config_decl());
}

JsonRead<ModConfigSetting> read_config_setting(JsonReader& reader) {
  return read_record(reader, mod_config_setting_decl());
}

// A failed list read returns false and leaves the error in the reader, from where it is taken and
// returned.
JsonRead<std::vector<ModConfigSetting>> read_config_setting_list(JsonReader& reader) {
  std::vector<ModConfigSetting> settings;
  if (!list(record(mod_config_setting_decl())).read(reader, settings)) {
    return reader.take_error();
  }
  return settings;
}

JsonRead<ModConfigOption> read_config_option(JsonReader& reader) {
  return read_record(reader, mod_config_option_decl());
}

JsonRead<std::vector<ModConfigOption>> read_config_option_list(JsonReader& reader) {
  std::vector<ModConfigOption> options;
  if (!list(record(mod_config_option_decl())).read(reader, options)) return reader.take_error();
  return options;
}

Status validate_mod_config(const ModConfig& config) {
  if (config.schema != kModConfigSchema) {
    return invalid_manifest("modConfig.schema must be vqmods.mod-config.v1");
  }
  // Runs before the checks on the name, so an unsafe path is reported as such whatever its ending.
  VQ_TRY_ASSIGN(const std::vector<std::string> components, split_safe_relative_path(config.file));
  if (!ends_with_ascii_ci(config.file, ".json")) {
    return invalid_manifest("modConfig.file must point to a JSON file");
  }
  // Writing a setting's value replaces the whole values file; naming the
  // mod's own manifest here would overwrite it.
  if (components.size() == 1 && ascii_iequals(components[0], "manifest.json")) {
    return invalid_manifest("modConfig.file must not be manifest.json: " + config.file);
  }
  if (config.settings.empty()) return invalid_manifest("modConfig.settings must not be empty");
  // Lives across the whole loop so that ids are unique within the declaration.
  std::set<std::string> seen_ids;
  for (const ModConfigSetting& setting : config.settings) {
    VQ_TRY(validate_setting(setting, seen_ids));
  }
  return Ok{};
}

JsonValue write_mod_config_json(const ModConfig& config) {
  return write_record(mod_config_decl(), config);
}

JsonValue write_mod_config_setting_json(const ModConfigSetting& setting) {
  return write_record(mod_config_setting_decl(), setting);
}

JsonValue write_mod_config_option_json(const ModConfigOption& option) {
  return write_record(mod_config_option_decl(), option);
}

}  // namespace vq
