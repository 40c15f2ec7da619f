/*
 * Compares the running manager version with a published release and reports the result for one
 * platform. check_manager_release validates its inputs, finds the platform, then compares parsed
 * version triples, while the report keeps the version texts as given.
 * write_manager_release_check_json turns that report into JSON.
 */
#include "core/catalog/manager_release_check.h"

#include "core/model/record_reader.h"

namespace vq {

Result<ManagerReleaseCheck> check_manager_release(std::string_view current_version,
                                                  std::string_view platform_id,
                                                  const ManagerReleaseDocument& document) {
  // The order decides which error is returned when several inputs are bad: a running version "x"
  // with a release version "bad" reports "x".
  VQ_TRY(validate_version(current_version));
  VQ_TRY(validate_manager_release(document));
  VQ_TRY(validate_platform_id(platform_id));

  const ManagerRelease& release = document.release;
  // Points into the caller's document; the report takes a copy of the record, so it does not
  // depend on the document afterwards.
  const ManagerReleasePlatform* matched = nullptr;
  for (const ManagerReleasePlatform& platform : release.platforms) {
    if (ascii_iequals(platform.id, platform_id)) {
      matched = &platform;
      break;
    }
  }
  if (matched == nullptr) {
    return invalid_catalog("manager release does not contain platform: " +
                           std::string(platform_id));
  }

  VQ_TRY_ASSIGN(VersionTriple running, parse_version_triple(current_version));
  VQ_TRY_ASSIGN(VersionTriple latest, parse_version_triple(release.version));

  ManagerReleaseCheck check;
  check.schema = document.schema;
  check.generated_at = document.generated_at;
  check.name = release.name;
  check.current_version = std::string(current_version);
  check.latest_version = release.version;
  check.channel = release.channel;
  check.target_game_build = release.target_game_build;
  check.dependencies = release.dependencies;
  check.platform = *matched;
  // Strictly greater, on numbers: 0.2.0 over 0.1.24 is an update, 0.1.9 is not because 9 is below
  // 24, and 0.1.24-beta gives an equal triple.
  check.update_available = latest > running;
  check.catalog_url = release.catalog_url;
  check.notes = release.notes;
  return check;
}

// An absent target build is written as null, and empty dependencies and notes as {} and [].
JsonValue write_manager_release_check_json(const ManagerReleaseCheck& check) {
  return JsonValue::object()
      .set("schema", check.schema)
      .set("generatedAt", check.generated_at)
      .set("name", check.name)
      .set("currentVersion", check.current_version)
      .set("latestVersion", check.latest_version)
      .set("channel", check.channel)
      .set("targetGameBuild", check.target_game_build)
      .set("dependencies", text_map(text()).write(check.dependencies))
      .set("platform", write_manager_release_platform_json(check.platform))
      .set("updateAvailable", check.update_available)
      .set("catalogUrl", check.catalog_url)
      .set("notes", list(text()).write(check.notes));
}

}  // namespace vq
