/*
 * Downloads the artifacts a catalog plan calls for and reports the work as a stream of JSON lines.
 * A "planned" line comes first; each artifact then yields either one "cacheHit" line or "started",
 * progress and "artifactCompleted" lines, and "completed" closes a run that succeeded. The
 * artifacts are handled one after another in plan order. The first error ends the run, so a stream
 * without "completed" means that the run failed.
 */
#include "cli/download_commands.h"

#include <limits>
#include <utility>

#include "cli/output.h"
#include "core/catalog/artifact_cache.h"
#include "core/catalog/download_plan.h"
#include "core/model/documents/catalog.h"
#include "core/model/record_reader.h"
#include "core/model/rules.h"
#include "core/net/resumable_download.h"
#include "core/net/url_documents.h"
#include "os/fs.h"

namespace vq::cli {
namespace {

// The members every per-artifact line carries.
JsonValue artifact_event(std::string_view event, const PlannedArtifact& artifact, size_t index,
                         size_t artifact_count) {
  // Callers add the members of their own event to the returned object before printing it.
  JsonValue out = JsonValue::object();
  out.set("event", event);
  out.set("index", static_cast<uint64_t>(index));
  out.set("artifactCount", static_cast<uint64_t>(artifact_count));
  out.set("kind", write_artifact_kind_json(artifact.kind));
  out.set("id", artifact.id);
  out.set("version", artifact.version);
  out.set("fileName", artifact.file_name);
  return out;
}

JsonValue total_json(std::optional<uint64_t> total_bytes) { return JsonValue(total_bytes); }

// One artifact that is not in the cache: download, verify, move into place.
Status download_artifact(const PlannedArtifact& artifact, size_t index, size_t artifact_count) {
  // The lock is a named local so that it lives until the function returns, spanning the download,
  // the hash comparison and the move.
  VQ_TRY_ASSIGN(const os::FolderLock lock, lock_artifact_folder(artifact.cache_path));
  const std::filesystem::path partial = artifact_partial_path(artifact.cache_path);

  // Shared by the two callbacks: started stores the total, progress repeats it on each line, and
  // the closing line reads it too. The callbacks capture locals by reference, so the observer must
  // not be used after this function returns.
  std::optional<uint64_t> total_bytes;
  DownloadObserver observer;
  // The Status of the print is returned, so a line that could not be written reaches
  // download_resumable as an error.
  observer.started = [&](const DownloadStart& start) -> Status {
    total_bytes = start.total_bytes;
    JsonValue line = artifact_event("started", artifact, index, artifact_count);
    line.set("url", artifact.url);
    line.set("path", path_text(artifact.cache_path));
    line.set("resumed", start.resumed);
    line.set("downloadedBytes", start.offset);
    line.set("totalBytes", total_json(start.total_bytes));
    return print_json_line(line);
  };
  observer.progress = [&](uint64_t downloaded_bytes, double elapsed_seconds) -> Status {
    return emit_download_progress(artifact, index, artifact_count, downloaded_bytes, total_bytes,
                                  elapsed_seconds);
  };
  VQ_TRY_ASSIGN(
      DownloadOutcome outcome,
      download_resumable(artifact.url, partial, {artifact.sha256, artifact.size_bytes}, observer));

  // The partial file stays for inspection or a later resume.
  if (!ascii_iequals(outcome.sha256, artifact.sha256)) {
    return hash_mismatch(partial, artifact.sha256, std::move(outcome.sha256));
  }
  // Reached only when the hashes agree, with letter case ignored, so the final cache path never
  // receives bytes whose hash differs from the catalog's.
  VQ_TRY(move_artifact_into_place(partial, artifact.cache_path));

  JsonValue line = artifact_event("artifactCompleted", artifact, index, artifact_count);
  line.set("downloadedBytes", outcome.downloaded_bytes);
  line.set("totalBytes", total_json(total_bytes));
  line.set("path", path_text(artifact.cache_path));
  return print_json_line(line);
}

}  // namespace

uint64_t bytes_per_second(uint64_t downloaded_bytes, double elapsed_seconds) {
  // Written as a negated > so that NaN is caught as well as zero and negative times; a test for <=
  // 0.0 would let NaN through to the division.
  if (!(elapsed_seconds > 0.0)) return 0;
  const double rate = static_cast<double>(downloaded_bytes) / elapsed_seconds;
  // 2^64 is the first double past the largest 64-bit value.
  if (rate >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  // The cast drops the fraction: 10 bytes in 4 seconds are 2.5 and give 2. The bound above has to
  // come first, since converting a double that does not fit the integer type is undefined.
  return static_cast<uint64_t>(rate);
}

Status emit_download_progress(const PlannedArtifact& artifact, size_t index, size_t artifact_count,
                              uint64_t downloaded_bytes, std::optional<uint64_t> total_bytes,
                              double elapsed_seconds) {
  JsonValue line = artifact_event("progress", artifact, index, artifact_count);
  line.set("downloadedBytes", downloaded_bytes);
  line.set("totalBytes", total_json(total_bytes));
  line.set("bytesPerSecond", bytes_per_second(downloaded_bytes, elapsed_seconds));
  return print_json_line(line);
}

Status download_catalog_with_progress(std::string_view catalog_url,
                                      const std::filesystem::path& cache_root,
                                      std::span<const std::string> mod_ids) {
  VQ_TRY_ASSIGN(Catalog catalog, load_catalog_from_url(catalog_url));
  VQ_TRY_ASSIGN(DownloadPlan plan, plan_catalog_downloads(catalog, cache_root, mod_ids));
  const size_t count = plan.artifacts.size();

  JsonValue planned = JsonValue::object();
  planned.set("event", "planned");
  planned.set("schema", kDownloadProgressSchema);
  planned.set("artifactCount", static_cast<uint64_t>(count));
  planned.set("selectedMods", list(text()).write(plan.selected_mods));
  planned.set("dependencyMods", list(text()).write(plan.dependency_mods));
  planned.set("cacheRoot", path_text(plan.cache_root));
  // Printed before the cache folder is created or a download starts, so a reader knows the number
  // of artifacts up front.
  VQ_TRY(print_json_line(planned));

  if (auto created = os::create_dir_all(cache_root); !created.ok()) {
    return io_error(cache_root, std::move(created).error());
  }
  for (size_t i = 0; i < count; ++i) {
    const PlannedArtifact& artifact = plan.artifacts[i];
    // Events count from 1: with three artifacts the lines carry index 1 to 3, and the last equals
    // artifactCount.
    const size_t index = i + 1;
    // A hit still uses up its index, so the numbers on the lines follow the plan and not the
    // number of downloads.
    if (artifact.cache_hit) {
      JsonValue line = artifact_event("cacheHit", artifact, index, count);
      line.set("path", path_text(artifact.cache_path));
      VQ_TRY(print_json_line(line));
      continue;
    }
    VQ_TRY(download_artifact(artifact, index, count));
  }
  // Pruning waits until every artifact is a hit or has been moved into place. A failed download
  // returns earlier and leaves the cache unpruned.
  VQ_TRY(prune_artifact_cache(plan));

  JsonValue completed = JsonValue::object();
  completed.set("event", "completed");
  completed.set("artifactCount", static_cast<uint64_t>(count));
  completed.set("cacheRoot", path_text(cache_root));
  return print_json_line(completed);
}

Status run_download_catalog_url(const CommandArgs& args) {
  return download_catalog_with_progress(args.text(0), args.path(1), args.mod_ids);
}

}  // namespace vq::cli
