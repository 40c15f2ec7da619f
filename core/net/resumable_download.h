// A GET that streams a URL's body into a partial file and continues one left
// by an earlier run: the partial file's length is asked for with a "Range"
// request, and a 206 answer for that range appends; any other success starts
// the file over. A partial file that cannot be continued (already as long as
// the artifact, or refused by the server) is checked or discarded rather
// than left to block every later run. The body goes to disk in blocks of
// 64 KiB through one buffer, and the file's SHA-256 is computed as it is
// written, so the file is never read twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/model/errors.h"
#include "core/net/download_limit.h"

namespace vq {

// The size of one block written to the partial file.
inline constexpr size_t kDownloadBlockBytes = 64 * 1024;
// Progress is reported once this many bytes arrived since the last report.
inline constexpr uint64_t kDownloadProgressStepBytes = 256 * 1024;

// What the catalog says of the artifact.
struct ExpectedArtifact {
  std::string sha256;                  // compared ignoring ASCII case
  std::optional<uint64_t> size_bytes;  // the declared size, when declared
};

// What is known when the response head has arrived.
struct DownloadStart {
  bool resumed = false;  // a Range request answered with 206
  uint64_t offset = 0;   // bytes of the partial file kept (0 unless resumed)
  // "Content-Length" plus the offset; none without a usable length.
  std::optional<uint64_t> total_bytes;
};

struct DownloadObserver {
  // Once, after the head and before the partial file is opened (or, for a
  // partial file that already holds the artifact, without a request).
  std::function<Status(const DownloadStart&)> started;
  // Whenever at least kDownloadProgressStepBytes arrived since the last
  // report, and once after the body: the bytes now in the partial file (the
  // kept prefix included) and the seconds since the transfer clock started.
  std::function<Status(uint64_t downloaded_bytes, double elapsed_seconds)> progress;
};

struct DownloadOutcome {
  DownloadStart start;
  uint64_t downloaded_bytes = 0;  // the partial file's length at the end
  std::string sha256;             // of the partial file's content, lower-case hex
  // The partial file already held the whole artifact: nothing was asked
  // for; the observer was told of a start resumed at its length (the
  // offset and the total) and of that length as the final progress.
  bool already_complete = false;
};

// Downloads `url` into `partial_path`, continuing a non-empty file there.
// - A partial file at least as long as the declared size is hashed first:
//   with the expected digest it is the artifact (already_complete), else it
//   is removed and the artifact fetched from the start.
// - A 416 answer to the range, or a 206 whose "Content-Range" does not start
//   at the offset asked for, removes the partial file; the artifact is then
//   fetched once more, from the start.
// - With a declared size, a response that announces more fails before the
//   partial file is touched, and a body that grows past it fails as soon as
//   it does, the partial file removed.
// Failures:
// - DownloadFailed with the URL: the request failed or its status was 400 or
//   above; no observer was called, and the partial file is as it was unless
//   the server could not continue it (see above);
// - DownloadFailed with the URL: the response is larger than the declared
//   size (see above);
// - Io with the partial path: it could not be opened, read, hashed, written,
//   flushed to disk or removed;
// - Io with the URL as its path: the body broke off; every byte that arrived
//   before is in the partial file, so a later call continues from there;
// - whatever an observer returned.
Result<DownloadOutcome> download_resumable(std::string_view url,
                                           const std::filesystem::path& partial_path,
                                           const ExpectedArtifact& expected,
                                           const DownloadObserver& observer);

}  // namespace vq
