#include "core/net/file_download.h"

#include <optional>
#include <string>
#include <utility>

#include "core/net/download_limit.h"
#include "core/net/http_get.h"
#include "os/fs.h"

namespace vq {

Status download_url_to_file(std::string_view url, const std::filesystem::path& target,
                            std::optional<uint64_t> max_bytes) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return invalid_catalog("unsupported download URL scheme: " + std::string(url));
  }
  // The target is opened only once the final response has succeeded, so a
  // failed request leaves whatever was there untouched.
  std::optional<os::File> file;
  bool sink_failed = false;
  bool oversized = false;
  uint64_t received = 0;
  auto on_head = [&](const HttpGetHead& head) -> Status {
    VQ_TRY(check_announced_size(url, head, 0, max_bytes));
    auto opened = os::File::open(target, os::File::Mode::WriteTruncate);
    if (!opened.ok()) {
      sink_failed = true;
      return io_error(target, std::move(opened).error());
    }
    file.emplace(std::move(opened).value());
    return Ok{};
  };
  auto on_body = [&](std::string_view block) -> Status {
    // Judged before the block is written: no byte past the bound is stored.
    if (Status bounded = check_received_size(url, received + block.size(), max_bytes);
        !bounded.ok()) {
      oversized = true;
      return bounded;
    }
    received += block.size();
    auto written = file->write(block.data(), block.size());
    if (!written.ok()) {
      sink_failed = true;
      return io_error(target, std::move(written).error());
    }
    return Ok{};
  };
  Status got = http_get_following_redirects(url, std::nullopt, on_head, on_body);
  if (!got.ok()) {
    ManagerError error = std::move(got).error();
    if (oversized) {
      // What was stored cannot be the artifact.
      file.reset();
      if (auto removed = os::remove_file(target); !removed.ok()) {
        return io_error(target, std::move(removed).error());
      }
      return error;
    }
    // A body that broke off is reported against the file it was going to.
    if (err::Io* io = error.as<err::Io>(); io != nullptr && !sink_failed && file) {
      io->path = target;
    }
    return error;
  }
  if (!file) {
    // No head means no response to store; the client always delivers one.
    return download_failed(std::string(url), HttpError{"no response"});
  }
  auto flushed = file->flush();
  if (!flushed.ok()) return io_error(target, std::move(flushed).error());
  return Ok{};
}

}  // namespace vq
