// download-catalog-url: fills the artifact cache for a catalog selection,
// continuing partial downloads left by an earlier run, and reports every step
// as one compact JSON line on standard output, flushed as it is printed, so
// that the window can show progress while the command runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "core/catalog/planned_artifact.h"

namespace vq::cli {

inline constexpr std::string_view kDownloadProgressSchema = "vqmodmanager.download-progress.v1";

// catalog URL (text), download cache directory (path); mod ids
Status run_download_catalog_url(const CommandArgs& args);

// The stream: "planned"; per artifact "cacheHit", or "started", "progress"
// lines and "artifactCompleted"; then "completed" after the cache is pruned.
// The first error ends it; the lines printed before stay printed.
Status download_catalog_with_progress(std::string_view catalog_url,
                                      const std::filesystem::path& cache_root,
                                      std::span<const std::string> mod_ids);

// Prints one "progress" line of the artifact (`index` counts from 1).
Status emit_download_progress(const PlannedArtifact& artifact, size_t index, size_t artifact_count,
                              uint64_t downloaded_bytes, std::optional<uint64_t> total_bytes,
                              double elapsed_seconds);

// Bytes over seconds, rounded toward zero, held at the largest 64-bit value;
// 0 when no time has passed.
uint64_t bytes_per_second(uint64_t downloaded_bytes, double elapsed_seconds);

}  // namespace vq::cli
