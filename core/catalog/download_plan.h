// Which package files a catalog selection needs and whether the artifact
// cache already holds each with the catalog's SHA-256, and the filling of the
// cache from such a plan.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/catalog/artifact_kind.h"
#include "core/catalog/planned_artifact.h"
#include "core/model/documents/catalog.h"
#include "core/model/errors.h"

namespace vq {

// The plan for the catalog's runtime (only when its asset has a download URL
// that is not a "file://" URL), its framework and every mod of the install
// order of `selected_ids`. Validates the catalog again first. Reads the cache
// (metadata and SHA-256 of present files) and writes nothing.
Result<DownloadPlan> plan_catalog_downloads(const Catalog& catalog,
                                            const std::filesystem::path& cache_root,
                                            std::span<const std::string> selected_ids);

// One artifact: the URL must be "https://" or "http://"; its file name, cache
// path and whether the cache path is a file with the given SHA-256.
Result<PlannedArtifact> plan_artifact(const std::filesystem::path& cache_root, ArtifactKind kind,
                                      std::string_view id, std::string_view version,
                                      std::string_view url, std::string_view sha256);

// Plans, then downloads every artifact that is not a cache hit afresh into
// its partial file, verifies it, replaces the cached file with it and, once
// every artifact is present, prunes the cache to the plan. The first failure
// ends the operation: artifacts completed before it stay, nothing is pruned.
// Returns the plan computed again afterwards.
Result<DownloadPlan> download_planned_artifacts(const Catalog& catalog,
                                                const std::filesystem::path& cache_root,
                                                std::span<const std::string> selected_ids);

}  // namespace vq
