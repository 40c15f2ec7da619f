/*
 * Maps an artifact kind to its text, its cache folder and its JSON value; the last two build on
 * the text.
 */
#include "core/catalog/artifact_kind.h"

namespace vq {

std::string_view artifact_kind_text(ArtifactKind kind) {
  switch (kind) {
    case ArtifactKind::Runtime:
      return "runtime";
    case ArtifactKind::Framework:
      return "framework";
    case ArtifactKind::Mod:
      return "mod";
  }
  // Reached only by a value outside the three enumerators, which counts as a mod.
  return "mod";
}

std::string_view artifact_kind_cache_folder(ArtifactKind kind) {
  // Only the mod kind's folder differs from its name.
  return kind == ArtifactKind::Mod ? "mods" : artifact_kind_text(kind);
}

JsonValue write_artifact_kind_json(ArtifactKind kind) {
  return JsonValue(artifact_kind_text(kind));
}

}  // namespace vq
