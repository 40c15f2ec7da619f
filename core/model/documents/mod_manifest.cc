/*
 * Turns manifest JSON into a ModManifest and back, with reading and validation kept as separate
 * stages. Reading checks the shape only, through one record declaration that the writer shares;
 * validate_mod_manifest then applies the content rules to the finished struct. The two file
 * loaders run both stages, while read_mod_manifest stops after the first, so its callers must
 * validate for themselves.
 */
#include "core/model/documents/mod_manifest.h"

#include <utility>

#include "core/model/documents/document_file.h"
#include "core/model/errors.h"
#include "core/model/paths.h"

namespace vq {
namespace {

// Plain range comparisons keep the answer independent of the locale. Tabs and bytes outside ASCII
// end in the default case and are refused.
bool is_requirement_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case ' ':
    case '<':
    case '>':
    case '=':
    case '^':
    case '~':
    case '*':
    case '.':
    case '+':
    case '_':
    case '|':
    case ',':
    case '-':
      return true;
    default:
      return false;
  }
}

Status validate_manifest_requirement(std::string_view requirement) {
  // The limit counts bytes: 128 pass, 129 fail. The blank test is needed because a space is an
  // allowed character, so "   " would pass the loop, and an empty string would never enter it.
  bool ok = requirement.size() <= 128 && !is_blank(requirement);
  for (char c : requirement) {
    if (!ok) break;
    ok = is_requirement_char(c);
  }
  if (!ok) return invalid_manifest("invalid dependency requirement: " + std::string(requirement));
  return Ok{};
}

}  // namespace

const RecordDecl<ModManifest>& mod_manifest_decl() {
  // An optional field accepts null, a defaulted one may be left out but not set to null. Field
  // order is the order of the array form and of the names listed in unknown-field errors.
  static const RecordDecl<ModManifest> decl(
      "ModManifest",
      {
          required_field("id", &ModManifest::id, text()),
          required_field("name", &ModManifest::name, text()),
          required_field("version", &ModManifest::version, text()),
          required_field("targetGameBuild", &ModManifest::target_game_build, text()),
          optional_field("description", &ModManifest::description, text()),
          defaulted_field("authors", &ModManifest::authors, list(text())),
          required_field("entrypoints", &ModManifest::entrypoints,
                         list(record(mod_entrypoint_decl()))),
          defaulted_field("dependencies", &ModManifest::dependencies, text_map(text())),
          defaulted_field("loadAfter", &ModManifest::load_after, list(text())),
          optional_field("modConfig", &ModManifest::mod_config, record(mod_config_decl())),
      });
  return decl;
}

JsonRead<ModManifest> read_mod_manifest(JsonReader& reader) {
  return read_record(reader, mod_manifest_decl());
}

Status validate_mod_manifest(const ModManifest& manifest) {
  VQ_TRY(validate_id(manifest.id));
  VQ_TRY(validate_version(manifest.version));
  VQ_TRY(validate_game_build(manifest.target_game_build));
  if (is_blank(manifest.name)) return invalid_manifest("manifest name is empty");
  if (manifest.entrypoints.empty()) {
    return invalid_manifest("manifest must declare at least one entrypoint");
  }
  for (const ModEntrypoint& entrypoint : manifest.entrypoints) {
    VQ_TRY(validate_safe_relative_path(entrypoint.path));
  }
  for (const std::string& id : manifest.load_after) VQ_TRY(validate_id(id));
  // The map is walked in key order, so of several bad entries the one with the smallest key is
  // reported, whatever their order in the file.
  for (const auto& [id, requirement] : manifest.dependencies) {
    VQ_TRY(validate_id(id));
    VQ_TRY(validate_manifest_requirement(requirement));
  }
  if (manifest.mod_config) VQ_TRY(validate_mod_config(*manifest.mod_config));
  // The framework cannot depend on itself or load after itself, so it leaves here, but only once
  // the general rules above have passed.
  if (manifest.id == kFrameworkModId) return Ok{};
  if (!manifest.dependencies.contains(std::string(kFrameworkModId))) {
    return invalid_manifest("manifest " + manifest.id + " must depend on velquarra.framework");
  }
  if (!loads_after_framework(manifest.load_after)) {
    return invalid_manifest("manifest " + manifest.id + " must load after velquarra.framework");
  }
  return Ok{};
}

Result<ModManifest> load_mod_manifest_from_file(const std::filesystem::path& path) {
  VQ_TRY_ASSIGN(ModManifest manifest, read_record_file(path, mod_manifest_decl()));
  // A manifest with "version": "1" reads without error and is stopped here.
  VQ_TRY(validate_mod_manifest(manifest));
  return manifest;
}

Result<ModManifest> load_mod_manifest_from_dir(const std::filesystem::path& mod_dir) {
  return load_mod_manifest_from_file(mod_dir / std::string(kModManifestFileName));
}

bool loads_after_framework(const std::vector<std::string>& load_after) {
  for (const std::string& id : load_after) {
    if (id == kFrameworkModId) return true;
  }
  return false;
}

JsonValue write_mod_manifest_json(const ModManifest& manifest) {
  return write_record(mod_manifest_decl(), manifest);
}

}  // namespace vq
