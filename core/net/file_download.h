// A plain HTTP(S) GET whose body is stored in a file, streamed block by
// block. The caller checks the digest afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "core/model/errors.h"

namespace vq {

// InvalidCatalog "unsupported download URL scheme: {}" unless `url` starts
// with "https://" or "http://"; DownloadFailed with the URL when the request
// fails (the target is then untouched); Io with the target path when the
// target cannot be created or written, or the body cannot be read. The
// target is created or truncated only once the response has succeeded.
// With `max_bytes` (the artifact's declared size) a response that announces
// more fails before the target is touched, and a body that grows past it
// fails as soon as it does, with the target removed: DownloadFailed with the
// URL either way.
Status download_url_to_file(std::string_view url, const std::filesystem::path& target,
                            std::optional<uint64_t> max_bytes = std::nullopt);

}  // namespace vq
