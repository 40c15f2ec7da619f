/*
 * Turns a download plan into JSON. The plan writer runs the artifact writer over the planned
 * artifacts, collects the results in an array and sets it beside the plan's own fields. Keys are
 * set without conditions, so an empty list is printed as [] and not left out.
 */
#include "core/catalog/planned_artifact.h"

#include "core/model/errors.h"

namespace vq {

JsonValue write_planned_artifact_json(const PlannedArtifact& artifact) {
  JsonValue out = JsonValue::object();
  out.set("kind", write_artifact_kind_json(artifact.kind));
  out.set("id", artifact.id);
  out.set("version", artifact.version);
  out.set("url", artifact.url);
  out.set("sha256", artifact.sha256);
  out.set("fileName", artifact.file_name);
  out.set("cachePath", path_text(artifact.cache_path));
  out.set("cacheHit", artifact.cache_hit);
  return out;
}

JsonValue write_download_plan_json(const DownloadPlan& plan) {
  JsonValue artifacts = JsonValue::array();
  // Order and duplicates are kept as the plan has them.
  for (const PlannedArtifact& artifact : plan.artifacts) {
    artifacts.push_back(write_planned_artifact_json(artifact));
  }
  JsonValue out = JsonValue::object();
  out.set("schema", plan.schema);
  out.set("catalogSchema", plan.catalog_schema);
  out.set("catalogGeneratedAt", plan.catalog_generated_at);
  out.set("cacheRoot", path_text(plan.cache_root));
  out.set("selectedMods", json_text_array(plan.selected_mods));
  out.set("dependencyMods", json_text_array(plan.dependency_mods));
  out.set("artifacts", std::move(artifacts));
  return out;
}

}  // namespace vq
