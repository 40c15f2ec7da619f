#include "core/net/file_download.h"

#include <optional>
#include <string>
#include <utility>

#include "core/net/http_get.h"
#include "os/fs.h"

namespace vq {

Status download_url_to_file(std::string_view url, const std::filesystem::path& target) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return invalid_catalog("unsupported download URL scheme: " + std::string(url));
  }
  // The target is opened only once the final response has succeeded, so a
  // failed request leaves whatever was there untouched.
  std::optional<os::File> file;
  bool sink_failed = false;
  auto on_head = [&](const HttpGetHead&) -> Status {
    auto opened = os::File::open(target, os::File::Mode::WriteTruncate);
    if (!opened.ok()) {
      sink_failed = true;
      return io_error(target, std::move(opened).error());
    }
    file.emplace(std::move(opened).value());
    return Ok{};
  };
  auto on_body = [&](std::string_view block) -> Status {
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
