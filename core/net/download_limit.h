// The size bound of an artifact download. When the catalog declares an
// artifact's size, a response that announces more, or a body that grows past
// it, cannot be the artifact: the download fails before such bytes reach
// the disk, so an endless or inflating body never fills it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "core/model/errors.h"
#include "core/net/http_get.h"

namespace vq {

// A "Content-Length" value as an unsigned number: an optional "+" and one or
// more decimal digits that fit 64 bits, nothing else. None otherwise.
std::optional<uint64_t> parse_content_length(std::string_view text);

// DownloadFailed with `url` when `limit` is set and the response announces
// more: its "Content-Length" plus `offset`, the bytes already kept. The
// length of a decoded body counts its compressed bytes, so it is not judged
// here; its decoded bytes are, by check_received_size.
Status check_announced_size(std::string_view url, const HttpGetHead& head, uint64_t offset,
                            std::optional<uint64_t> limit);

// DownloadFailed with `url` when `limit` is set and `total` (the decoded
// bytes, a kept prefix included) is above it.
Status check_received_size(std::string_view url, uint64_t total, std::optional<uint64_t> limit);

}  // namespace vq
