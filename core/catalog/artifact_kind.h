// ArtifactKind: what a cached artifact installs, with its JSON text and the
// folder that holds its kind in the artifact cache.
#pragma once

#include <string_view>

#include "core/model/json_value.h"

namespace vq {

enum class ArtifactKind { Runtime, Framework, Mod };

// "runtime", "framework" or "mod".
std::string_view artifact_kind_text(ArtifactKind kind);
// "runtime", "framework" or "mods" (the mod kind's folder is plural).
std::string_view artifact_kind_cache_folder(ArtifactKind kind);

// The kind's JSON text as a string value.
JsonValue write_artifact_kind_json(ArtifactKind kind);

}  // namespace vq
