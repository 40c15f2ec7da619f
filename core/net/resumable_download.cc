#include "core/net/resumable_download.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "core/model/paths.h"
#include "core/model/rules.h"
#include "core/net/http_get.h"
#include "os/fs.h"
#include "os/sha256.h"

namespace vq {
namespace {

constexpr int kPartialContent = 206;
constexpr int kRangeNotSatisfiable = 416;

using Clock = std::chrono::steady_clock;

// The length of the partial file to continue, 0 when there is none to keep.
uint64_t resume_offset(const std::filesystem::path& partial_path) {
  auto info = os::stat(partial_path);
  if (!info.ok() || info->type != os::EntryType::File) return 0;
  return info->size;
}

// The first byte position of a "Content-Range" value ("bytes 100-199/200"),
// none when the value has another form.
std::optional<uint64_t> content_range_start(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  constexpr std::string_view kUnit = "bytes";
  if (value.size() <= kUnit.size() || !ascii_iequals(value.substr(0, kUnit.size()), kUnit)) {
    return std::nullopt;
  }
  value.remove_prefix(kUnit.size());
  if (value.front() != ' ') return std::nullopt;
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  const size_t dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first = value.substr(0, dash);
  if (first.empty() || first.front() == '+') return std::nullopt;
  return parse_content_length(first);
}

// Removes a partial file that cannot be continued; one already gone is fine.
Status discard_partial(const std::filesystem::path& partial_path) {
  auto removed = os::remove_file(partial_path);
  if (!removed.ok() && removed.error().kind != os::IoKind::NotFound) {
    return io_error(partial_path, std::move(removed).error());
  }
  return Ok{};
}

// One GET into the partial file, asking for the bytes after `kept` when it
// is above 0. `restart` is set, and the partial file untouched, when the
// server cannot continue it: a 416 answer, or a 206 for another range.
Result<DownloadOutcome> fetch_into_partial(std::string_view url,
                                           const std::filesystem::path& partial_path, uint64_t kept,
                                           const ExpectedArtifact& expected,
                                           const DownloadObserver& observer, bool& restart) {
  restart = false;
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
  // Set when the body outgrew the declared size: the file cannot be the
  // artifact.
  bool oversized = false;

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
    if (start.resumed && content_range_start(head.content_range.value_or("")) != kept) {
      restart = true;
      return download_failed(std::string(url), HttpError{"the server sent another range"});
    }
    start.offset = start.resumed ? kept : 0;
    VQ_TRY(check_announced_size(url, head, start.offset, expected.size_bytes));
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
    // Counted before anything is written, so that no byte past the declared
    // size reaches the disk.
    if (Status bounded = check_received_size(url, outcome.downloaded_bytes + buffered + data.size(),
                                             expected.size_bytes);
        !bounded.ok()) {
      oversized = true;
      return bounded;
    }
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
    ManagerError error = std::move(fetched).error();
    if (range) {
      if (const auto* failed = error.as<err::DownloadFailed>();
          failed != nullptr && failed->source.status == kRangeNotSatisfiable) {
        restart = true;
      }
    }
    if (oversized) {
      file.reset();
      VQ_TRY(discard_partial(partial_path));
    } else if (file && !write_failed) {
      // What arrived before the body broke off stays in the partial file,
      // so that the next run continues after it.
      (void)write_buffered();
    }
    return error;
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

}  // namespace

Result<DownloadOutcome> download_resumable(std::string_view url,
                                           const std::filesystem::path& partial_path,
                                           const ExpectedArtifact& expected,
                                           const DownloadObserver& observer) {
  uint64_t kept = resume_offset(partial_path);
  if (kept > 0 && expected.size_bytes && kept >= *expected.size_bytes) {
    // Nothing is left to ask for: a run killed after the body and before
    // the rename leaves the whole artifact here, and a longer file cannot be
    // continued into it.
    VQ_TRY_ASSIGN(std::string digest, sha256_file_hex(partial_path));
    if (ascii_iequals(digest, expected.sha256)) {
      // The killed run may have stopped before its flush: the file is on
      // disk before the caller renames it into the cache, as every
      // download is.
      auto held = os::File::open(partial_path, os::File::Mode::Append);
      if (!held.ok()) return io_error(partial_path, std::move(held).error());
      if (auto flushed = held->flush(); !flushed.ok()) {
        return io_error(partial_path, std::move(flushed).error());
      }
      DownloadOutcome outcome;
      // Told like a download that resumed at the end of the file, so that
      // the observer sees the start and the final count of every download.
      outcome.start = {true, kept, kept};
      outcome.downloaded_bytes = kept;
      outcome.sha256 = std::move(digest);
      outcome.already_complete = true;
      if (observer.started) VQ_TRY(observer.started(outcome.start));
      if (observer.progress) VQ_TRY(observer.progress(kept, 0.0));
      return outcome;
    }
    VQ_TRY(discard_partial(partial_path));
    kept = 0;
  }
  bool restart = false;
  Result<DownloadOutcome> first =
      fetch_into_partial(url, partial_path, kept, expected, observer, restart);
  if (!restart) return first;
  // The server cannot continue this file; it is dropped so that no later run
  // asks for the same range again, and the artifact is fetched once whole.
  VQ_TRY(discard_partial(partial_path));
  return fetch_into_partial(url, partial_path, 0, expected, observer, restart);
}

}  // namespace vq
