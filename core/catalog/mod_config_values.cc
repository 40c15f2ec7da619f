#include "core/catalog/mod_config_values.h"

#include <optional>
#include <string>
#include <utility>

#include "core/install/game_layout.h"
#include "core/model/documents/document_file.h"
#include "core/model/documents/mod_manifest.h"
#include "core/model/json_reader.h"
#include "core/model/json_writer.h"
#include "core/model/paths.h"
#include "os/fs.h"
#include "os/lock.h"

namespace vq {
namespace {

using std::filesystem::path;

// The values file as one parsed JSON value, or none when no regular file is
// there (nothing at the path, a folder, or a device or pipe that reading
// could hang on). A file whose metadata cannot be read
// is an error rather than "absent", so that a write never replaces a file it
// could not look at.
Result<std::optional<JsonValue>> read_values_document(const path& values_path) {
  auto info = os::stat(values_path);
  if (!info.ok()) {
    if (info.error().kind == os::IoKind::NotFound) return std::optional<JsonValue>();
    return io_error(values_path, std::move(info).error());
  }
  if (info->type != os::EntryType::File) return std::optional<JsonValue>();
  VQ_TRY_ASSIGN(std::string text, read_document_file(values_path));
  JsonRead<JsonValue> parsed = parse_json(text);
  if (!parsed.ok()) return invalid_json_error(values_path, std::move(parsed).error());
  return std::optional<JsonValue>(std::move(parsed).value());
}

const ModConfigSetting* find_setting(const ModConfig& config, std::string_view id) {
  for (const ModConfigSetting& setting : config.settings) {
    if (setting.id == id) return &setting;
  }
  return nullptr;
}

struct InstalledModConfig {
  ModManifest manifest;
  path mod_dir;
};

// The installed mod's folder and manifest, which must declare a modConfig.
Result<InstalledModConfig> load_installed_mod_config(const path& game_root,
                                                     std::string_view folder) {
  VQ_TRY_ASSIGN(GameLayout layout, resolve_default_game_layout(game_root));
  VQ_TRY_ASSIGN(path mod_dir, join_safe_relative_path(layout.mods_dir, folder));
  if (!os::is_directory(mod_dir)) {
    return invalid_argument("mod is not installed: " + std::string(folder));
  }
  VQ_TRY_ASSIGN(ModManifest manifest, load_mod_manifest_from_dir(mod_dir));
  if (!manifest.mod_config) {
    return invalid_manifest("mod does not declare modConfig: " + manifest.id);
  }
  return InstalledModConfig{std::move(manifest), std::move(mod_dir)};
}

Result<ModConfigView> build_view(InstalledModConfig installed, std::string_view folder) {
  const ModConfig& config = *installed.manifest.mod_config;
  VQ_TRY_ASSIGN(path values_path, mod_config_values_path(installed.mod_dir, config));
  VQ_TRY_ASSIGN(ModConfigValues values, read_mod_config_values(values_path, config));
  ModConfigView view;
  view.id = std::move(installed.manifest.id);
  view.name = std::move(installed.manifest.name);
  view.folder = std::string(folder);
  view.config_file = std::move(values_path);
  view.mod_config = std::move(*installed.manifest.mod_config);
  view.values = std::move(values);
  return view;
}

}  // namespace

Result<path> mod_config_values_path(const path& mod_dir, const ModConfig& config) {
  VQ_TRY(validate_mod_config(config));
  return join_safe_relative_path(mod_dir, config.file);
}

Result<ModConfigValues> read_mod_config_values(const path& values_path, const ModConfig& config) {
  VQ_TRY_ASSIGN(std::optional<JsonValue> document, read_values_document(values_path));
  ModConfigValues values;
  for (const ModConfigSetting& setting : config.settings) {
    const JsonValue* stored = document ? document->find(setting.id) : nullptr;
    bool valid = stored != nullptr && stored->is_string() &&
                 setting_allows_value(setting, stored->as_string());
    values.emplace(setting.id, valid ? stored->as_string() : setting.default_value);
  }
  return values;
}

Status write_mod_config_value(const path& values_path, std::string_view setting_id,
                              std::string_view value) {
  path parent = values_path.parent_path();
  if (!parent.empty()) {
    auto made = os::create_dir_all(parent);
    if (!made.ok()) return io_error(parent, std::move(made).error());
  }
  // Two changes of one mod's settings at the same moment (the window beside
  // a script) must both land: the read and the rewrite hold the lock on the
  // file's folder, so the second run reads what the first one wrote.
  auto lock = os::FolderLock::acquire(parent.empty() ? path(".") : parent);
  if (!lock.ok()) return io_error(values_path, std::move(lock).error());
  VQ_TRY_ASSIGN(std::optional<JsonValue> document, read_values_document(values_path));
  JsonValue object = document && document->is_object() ? std::move(*document) : JsonValue::object();
  object.set(std::string(setting_id), JsonValue(value));
  // The pretty writer cannot fail on a value built from texts, so there is no
  // serialisation error to report. The file is replaced whole: an interrupted
  // run leaves the old values or the new ones, never a torn file.
  std::string text = write_json_pretty(object);
  text += '\n';
  auto written = os::write_file_replacing(values_path, text);
  if (!written.ok()) return io_error(values_path, std::move(written).error());
  return Ok{};
}

bool setting_allows_value(const ModConfigSetting& setting, std::string_view value) {
  for (const ModConfigOption& option : setting.options) {
    if (option.value == value) return true;
  }
  return false;
}

Result<ModConfigView> read_mod_config(const path& game_root, std::string_view folder) {
  VQ_TRY_ASSIGN(InstalledModConfig installed, load_installed_mod_config(game_root, folder));
  return build_view(std::move(installed), folder);
}

Result<ModConfigView> set_mod_config(const path& game_root, std::string_view folder,
                                     std::string_view setting_id, std::string_view value) {
  VQ_TRY_ASSIGN(InstalledModConfig installed, load_installed_mod_config(game_root, folder));
  const ModConfig& config = *installed.manifest.mod_config;
  const ModConfigSetting* setting = find_setting(config, setting_id);
  if (setting == nullptr) {
    return invalid_argument("modConfig setting not found for " + installed.manifest.id + ": " +
                            std::string(setting_id));
  }
  if (!setting_allows_value(*setting, value)) {
    return invalid_argument("invalid value for " + std::string(setting_id) + ": " +
                            std::string(value));
  }
  VQ_TRY_ASSIGN(path values_path, mod_config_values_path(installed.mod_dir, config));
  VQ_TRY(write_mod_config_value(values_path, setting_id, value));
  return build_view(std::move(installed), folder);
}

JsonValue write_mod_config_view_json(const ModConfigView& view) {
  JsonValue values = JsonValue::object();
  for (const auto& [id, value] : view.values) values.set(id, value);
  JsonValue out = JsonValue::object();
  out.set("schema", view.schema);
  out.set("id", view.id);
  out.set("name", view.name);
  out.set("folder", view.folder);
  out.set("configFile", path_text(view.config_file));
  out.set("modConfig", write_mod_config_json(view.mod_config));
  out.set("values", std::move(values));
  return out;
}

}  // namespace vq
