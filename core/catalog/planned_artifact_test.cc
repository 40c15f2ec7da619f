/*
 * Prints a hand-built download plan as compact JSON and compares the whole text, so an added,
 * missing or renamed key fails. Two further checks pin the printed name of one artifact kind and
 * the cache folder of another.
 */
#include "core/catalog/planned_artifact.h"

#include <gtest/gtest.h>

#include "core/model/json_writer.h"

namespace vq {
namespace {

TEST(DownloadPlanJson, WritesEveryKeyAndNoNull) {
  DownloadPlan plan;
  plan.catalog_schema = "vqmods.catalog.v1";
  plan.catalog_generated_at = "2026-01-01T00:00:00Z";
  plan.cache_root = "cache";
  // The repeated id must be printed twice. dependency_mods is left unset and must come out as [].
  plan.selected_mods = {"alpha", "alpha"};
  // The values are positional and follow the field order of PlannedArtifact, so a field inserted
  // in the middle would shift them.
  plan.artifacts.push_back(PlannedArtifact{ArtifactKind::Mod, "alpha", "1.2.0",
                                           "https://cdn/alpha.zip", "AB", "alpha.zip",
                                           "cache/mods/alpha.zip", true});
  plan.artifacts.push_back(
      PlannedArtifact{ArtifactKind::Runtime, "ue4ss", "3.0.0", "u", "cd", "u", "c", false});
  // Keys are expected in alphabetical order, not in the order the writer sets them.
  EXPECT_EQ(write_json_compact(write_download_plan_json(plan)),
            R"({"artifacts":[{"cacheHit":true,"cachePath":"cache/mods/alpha.zip","fileName":)"
            R"("alpha.zip","id":"alpha","kind":"mod","sha256":"AB","url":"https://cdn/alpha.zip",)"
            R"("version":"1.2.0"},{"cacheHit":false,"cachePath":"c","fileName":"u","id":"ue4ss",)"
            R"("kind":"runtime","sha256":"cd","url":"u","version":"3.0.0"}],"cacheRoot":"cache",)"
            R"("catalogGeneratedAt":"2026-01-01T00:00:00Z","catalogSchema":"vqmods.catalog.v1",)"
            R"("dependencyMods":[],"schema":"vqmodmanager.catalog-download-plan.v1",)"
            R"("selectedMods":["alpha","alpha"]})");
  EXPECT_EQ(write_json_compact(write_artifact_kind_json(ArtifactKind::Framework)),
            R"("framework")");
  EXPECT_EQ(artifact_kind_cache_folder(ArtifactKind::Mod), "mods");
}

}  // namespace
}  // namespace vq
