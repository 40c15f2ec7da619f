// The time stamp of the reports: whole seconds since the Unix epoch when a
// report is assembled.
#pragma once

#include <cstdint>

namespace vq {

// A wall-clock reading in seconds as a report states it: 0 before the epoch.
uint64_t report_seconds(int64_t unix_seconds);
// The wall clock now, as a report states it.
uint64_t report_collected_at();

}  // namespace vq
