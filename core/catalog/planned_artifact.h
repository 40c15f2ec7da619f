// The records of a download plan: the artifacts a catalog selection needs,
// where each lives in the artifact cache and whether it is already there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/artifact_kind.h"
#include "core/model/json_value.h"

namespace vq {

inline constexpr std::string_view kDownloadPlanSchema = "vqmodmanager.catalog-download-plan.v1";

struct PlannedArtifact {
  ArtifactKind kind = ArtifactKind::Mod;
  std::string id;
  std::string version;
  std::string url;
  std::string sha256;  // as the catalog writes it (letter case kept)
  std::string file_name;
  std::filesystem::path cache_path;  // cache root joined with the relative cache path
  bool cache_hit = false;
  // The size the catalog declares, which bounds the download; not part of
  // the plan's JSON.
  std::optional<uint64_t> size_bytes = std::nullopt;

  friend bool operator==(const PlannedArtifact&, const PlannedArtifact&) = default;
};

struct DownloadPlan {
  std::string schema{kDownloadPlanSchema};
  std::string catalog_schema;
  std::string catalog_generated_at;
  std::filesystem::path cache_root;  // exactly as the caller gave it
  std::vector<std::string> selected_mods;
  std::vector<std::string> dependency_mods;
  std::vector<PlannedArtifact> artifacts;

  friend bool operator==(const DownloadPlan&, const DownloadPlan&) = default;
};

// "kind", "id", "version", "url", "sha256", "fileName", "cachePath",
// "cacheHit"; nothing is ever null.
JsonValue write_planned_artifact_json(const PlannedArtifact& artifact);
// "schema", "catalogSchema", "catalogGeneratedAt", "cacheRoot",
// "selectedMods", "dependencyMods", "artifacts"; nothing is ever null.
JsonValue write_download_plan_json(const DownloadPlan& plan);

}  // namespace vq
