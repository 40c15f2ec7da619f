#include "core/net/resumable_download.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "core/net/http_get.h"
#include "os/fs.h"
#include "os/sha256.h"

namespace vq {
namespace {

constexpr int kPartialContent = 206;

using Clock = std::chrono::steady_clock;

// The length of the partial file to continue, 0 when there is none to keep.
uint64_t resume_offset(const std::filesystem::path& partial_path) {
  auto info = os::stat(partial_path);
  if (!info.ok() || info->type != os::EntryType::File) return 0;
  return info->size;
}

}  // namespace

std::optional<uint64_t> parse_content_length(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

Result<DownloadOutcome> download_resumable(std::string_view url,
                                           const std::filesystem::path& partial_path,
                                           const DownloadObserver& observer) {
  const uint64_t kept = resume_offset(partial_path);
  std::optional<std::string> range;
  if (kept > 0) range = "bytes=" + std::to_string(kept) + "-";

  DownloadOutcome outcome;
  std::optional<os::File> file;
  std::vector<char> buffer(kDownloadBlockBytes);
  size_t buffered = 0;
  os::Sha256 hasher;
  uint64_t last_reported = 0;
  Clock::time_point clock_start;
  // Set when writing the file failed, so that the failure path does not try
  // to write the same bytes again.
  bool write_failed = false;

  auto elapsed_seconds = [&] {
    return std::chrono::duration<double>(Clock::now() - clock_start).count();
  };

  // Writes one block whole, hashes and counts it.
  auto write_block = [&](const char* data, size_t size) -> Status {
    auto written = file->write(data, size);
    if (!written.ok()) {
      write_failed = true;
      return io_error(partial_path, std::move(written).error());
    }
    hasher.update(data, size);
    outcome.downloaded_bytes += size;
    return Ok{};
  };
  auto write_buffered = [&]() -> Status {
    if (buffered == 0) return Ok{};
    VQ_TRY(write_block(buffer.data(), buffered));
    buffered = 0;
    return Ok{};
  };
  auto report_step = [&]() -> Status {
    if (outcome.downloaded_bytes - last_reported < kDownloadProgressStepBytes) return Ok{};
    last_reported = outcome.downloaded_bytes;
    if (!observer.progress) return Ok{};
    return observer.progress(outcome.downloaded_bytes, elapsed_seconds());
  };

  auto on_head = [&](const HttpGetHead& head) -> Status {
    DownloadStart& start = outcome.start;
    start.resumed = range.has_value() && head.status == kPartialContent;
    start.offset = start.resumed ? kept : 0;
    if (head.content_length) {
      if (auto length = parse_content_length(*head.content_length);
          length && *length <= std::numeric_limits<uint64_t>::max() - start.offset) {
        start.total_bytes = *length + start.offset;
      }
    }
    outcome.downloaded_bytes = start.offset;
    last_reported = start.offset;
    if (observer.started) VQ_TRY(observer.started(start));

    auto opened = os::File::open(
        partial_path, start.resumed ? os::File::Mode::Append : os::File::Mode::WriteTruncate);
    if (!opened.ok()) return io_error(partial_path, std::move(opened).error());
    file.emplace(std::move(opened).value());

    if (start.resumed) {
      // The kept prefix is part of the digest; it is read once, here.
      auto prefix = os::File::open(partial_path, os::File::Mode::Read);
      if (!prefix.ok()) return io_error(partial_path, std::move(prefix).error());
      for (;;) {
        auto got = prefix->read(buffer.data(), buffer.size());
        if (!got.ok()) return io_error(partial_path, std::move(got).error());
        if (*got == 0) break;
        hasher.update(buffer.data(), *got);
      }
    }
    clock_start = Clock::now();
    return Ok{};
  };

  auto on_body = [&](std::string_view data) -> Status {
    while (!data.empty()) {
      if (buffered == 0 && data.size() >= kDownloadBlockBytes) {
        // A whole block as it arrived: written from the client's buffer.
        VQ_TRY(write_block(data.data(), kDownloadBlockBytes));
        data.remove_prefix(kDownloadBlockBytes);
      } else {
        const size_t take = std::min(data.size(), buffer.size() - buffered);
        std::copy_n(data.data(), take, buffer.data() + buffered);
        buffered += take;
        data.remove_prefix(take);
        if (buffered < buffer.size()) break;
        VQ_TRY(write_buffered());
      }
      VQ_TRY(report_step());
    }
    return Ok{};
  };

  Status fetched = http_get_following_redirects(url, range, on_head, on_body);
  if (!fetched.ok()) {
    // What arrived before the body broke off stays in the partial file, so
    // that the next run continues after it.
    if (file && !write_failed) (void)write_buffered();
    return std::move(fetched).error();
  }
  VQ_TRY(write_buffered());
  VQ_TRY(report_step());
  // Always once after the body, even when the step just reported the count.
  if (observer.progress) VQ_TRY(observer.progress(outcome.downloaded_bytes, elapsed_seconds()));
  // On disk before the caller renames it into the cache, so that the cached
  // file is never one whose bytes were still only in memory.
  if (file) {
    if (auto flushed = file->flush(); !flushed.ok()) {
      return io_error(partial_path, std::move(flushed).error());
    }
  }
  outcome.sha256 = os::hex_lower(hasher.finish());
  return outcome;
}

}  // namespace vq
