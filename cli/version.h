#pragma once

namespace vq {
// The manager version this executable reports.
inline constexpr const char kManagerVersion[] = "0.1.24";
}  // namespace vq
