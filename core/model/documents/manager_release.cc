#include "core/model/documents/manager_release.h"

#include <set>
#include <utility>

#include "core/model/documents/document_file.h"
#include "core/model/errors.h"
#include "core/model/rules.h"

namespace vq {
namespace {

// Spelled out as ASCII ranges, so the result does not depend on the locale; spaces, slashes and
// non-ASCII bytes fall outside.
bool is_platform_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Leaves the id to validate_manager_release, which checks it before calling here. Optional values
// are tested only when present: a missing artifactStatus passes, an empty one fails.
Status validate_platform(const ManagerReleasePlatform& platform) {
  VQ_TRY(require_non_empty("manager release platform label", platform.label));
  VQ_TRY(require_non_empty("manager release downloadUrl", platform.download_url));
  VQ_TRY(validate_sha256_hex(platform.sha256));
  if (platform.source_executable_sha256) {
    VQ_TRY(validate_sha256_hex(*platform.source_executable_sha256));
  }
  if (platform.artifact_status) {
    VQ_TRY(require_non_empty("manager release artifactStatus", *platform.artifact_status));
  }
  return Ok{};
}

}  // namespace

const RecordDecl<ManagerReleasePlatform>& manager_release_platform_decl() {
  // Built on the first call and kept for the rest of the program, so the returned reference can be
  // held by the declarations that nest this one.
  static const RecordDecl<ManagerReleasePlatform> decl(
      "ManagerReleasePlatform",
      {
          required_field("id", &ManagerReleasePlatform::id, text()),
          required_field("label", &ManagerReleasePlatform::label, text()),
          required_field("downloadUrl", &ManagerReleasePlatform::download_url, text()),
          required_field("sha256", &ManagerReleasePlatform::sha256, text()),
          optional_field("artifactStatus", &ManagerReleasePlatform::artifact_status, text()),
          optional_field("downloadEnabled", &ManagerReleasePlatform::download_enabled, boolean()),
          optional_field("sourceExecutableSha256",
                         &ManagerReleasePlatform::source_executable_sha256, text()),
      });
  return decl;
}

const RecordDecl<ManagerRelease>& manager_release_decl() {
  // The initializer calls manager_release_platform_decl(), so the inner declaration exists before
  // this one uses it, whichever is asked for first.
  static const RecordDecl<ManagerRelease> decl(
      "ManagerRelease",
      {
          required_field("name", &ManagerRelease::name, text()),
          required_field("version", &ManagerRelease::version, text()),
          required_field("channel", &ManagerRelease::channel, text()),
          optional_field("targetGameBuild", &ManagerRelease::target_game_build, text()),
          defaulted_field("dependencies", &ManagerRelease::dependencies, text_map(text())),
          required_field("platforms", &ManagerRelease::platforms,
                         list(record(manager_release_platform_decl()))),
          required_field("catalogUrl", &ManagerRelease::catalog_url, text()),
          defaulted_field("notes", &ManagerRelease::notes, list(text())),
      });
  return decl;
}

const RecordDecl<ManagerReleaseDocument>& manager_release_document_decl() {
  static const RecordDecl<ManagerReleaseDocument> decl(
      "ManagerReleaseDocument",
      {
          required_field("schema", &ManagerReleaseDocument::schema, text()),
          required_field("generatedAt", &ManagerReleaseDocument::generated_at, text()),
          required_field("release", &ManagerReleaseDocument::release,
                         record(manager_release_decl())),
      });
  return decl;
}

JsonRead<ManagerReleaseDocument> read_manager_release_document(JsonReader& reader) {
  return read_record(reader, manager_release_document_decl());
}
JsonRead<ManagerRelease> read_manager_release(JsonReader& reader) {
  return read_record(reader, manager_release_decl());
}
JsonRead<ManagerReleasePlatform> read_release_platform(JsonReader& reader) {
  return read_record(reader, manager_release_platform_decl());
}
JsonRead<std::vector<ManagerReleasePlatform>> read_release_platform_list(JsonReader& reader) {
  std::vector<ManagerReleasePlatform> platforms;
  // The list reader signals failure by returning false and leaves the details in the reader, so
  // the error is taken from there and a partly filled vector is dropped.
  if (!list(record(manager_release_platform_decl())).read(reader, platforms)) {
    return reader.take_error();
  }
  return platforms;
}

Status validate_platform_id(std::string_view id) {
  // The limit of 64 counts bytes. "win-x64" passes; "win/x64" fails at the slash, and an empty id
  // fails here without entering the loop.
  bool ok = !id.empty() && id.size() <= 64;
  for (char c : id) ok = ok && is_platform_id_char(c);
  if (!ok) return invalid_catalog("invalid manager release platform id: " + std::string(id));
  return Ok{};
}

// Stops at the first failure. The schema comes first, so a document of another format is reported
// as such and not as a fault in one of its fields.
Status validate_manager_release(const ManagerReleaseDocument& document) {
  if (document.schema != kManagerReleaseSchema) {
    return invalid_catalog("unsupported manager release schema: " + document.schema);
  }
  VQ_TRY(require_non_empty("manager release generatedAt", document.generated_at));
  const ManagerRelease& release = document.release;
  VQ_TRY(require_non_empty("manager release name", release.name));
  VQ_TRY(validate_version(release.version));
  VQ_TRY(require_non_empty("manager release channel", release.channel));
  VQ_TRY(require_non_empty("manager release catalogUrl", release.catalog_url));
  if (release.target_game_build) VQ_TRY(validate_game_build(*release.target_game_build));
  VQ_TRY(validate_dependency_map(release.dependencies));
  if (release.platforms.empty()) return invalid_catalog("manager release contains no platforms");

  // Holds lowercased ids, so "Win-x64" followed by "win-x64" counts as a duplicate, while the
  // error quotes the id as written. Ids are validated before insertion and are therefore pure
  // ASCII, which lets ASCII lowercasing cover every letter.
  std::set<std::string, std::less<>> seen;
  for (const ManagerReleasePlatform& platform : release.platforms) {
    VQ_TRY(validate_platform_id(platform.id));
    if (!seen.insert(ascii_lowercase(platform.id)).second) {
      return invalid_catalog("duplicate manager release platform: " + platform.id);
    }
    VQ_TRY(validate_platform(platform));
  }
  return Ok{};
}

Result<ManagerReleaseDocument> load_manager_release_from_file(const std::filesystem::path& path) {
  VQ_TRY_ASSIGN(ManagerReleaseDocument document,
                read_record_file(path, manager_release_document_decl()));
  VQ_TRY(validate_manager_release(document));
  return document;
}

// Uses the same declaration as reading, so key names cannot drift between the two. Nothing is
// validated on the way out.
JsonValue write_manager_release_platform_json(const ManagerReleasePlatform& platform) {
  return write_record(manager_release_platform_decl(), platform);
}

}  // namespace vq
