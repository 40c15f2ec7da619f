// A GET that streams a URL's body into a partial file and continues one left
// by an earlier run: the partial file's length is asked for with a "Range"
// request, and a 206 answer appends; any other success starts the file over.
// The body goes to disk in blocks of 64 KiB through one buffer, and the file's
// SHA-256 is computed as it is written, so the file is never read twice.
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

namespace vq {

// The size of one block written to the partial file.
inline constexpr size_t kDownloadBlockBytes = 64 * 1024;
// Progress is reported once this many bytes arrived since the last report.
inline constexpr uint64_t kDownloadProgressStepBytes = 256 * 1024;

// A "Content-Length" value as an unsigned number: an optional "+" and one or
// more decimal digits that fit 64 bits, nothing else. None otherwise.
std::optional<uint64_t> parse_content_length(std::string_view text);

// What is known when the response head has arrived.
struct DownloadStart {
  bool resumed = false;  // a Range request answered with 206
  uint64_t offset = 0;   // bytes of the partial file kept (0 unless resumed)
  // "Content-Length" plus the offset; none without a usable length.
  std::optional<uint64_t> total_bytes;
};

struct DownloadObserver {
  // Once, after the head and before the partial file is opened.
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
};

// Downloads `url` into `partial_path`, continuing a non-empty file there.
// Failures:
// - DownloadFailed with the URL: the request failed or its status was 400 or
//   above (416 for a range past the end included); the partial file has not
//   been touched and no observer was called;
// - Io with the partial path: it could not be opened, read, written or
//   flushed to disk;
// - Io with the URL as its path: the body broke off; every byte that arrived
//   before is in the partial file, so a later call continues from there;
// - whatever an observer returned.
Result<DownloadOutcome> download_resumable(std::string_view url,
                                           const std::filesystem::path& partial_path,
                                           const DownloadObserver& observer);

}  // namespace vq
