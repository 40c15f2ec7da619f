/*
 * Turns the signed system clock reading into the unsigned stamp of the reports.
 */
#include "core/catalog/report_clock.h"

#include "os/process.h"

namespace vq {

uint64_t report_seconds(int64_t unix_seconds) {
  // Without the clamp, -1 would wrap to 18446744073709551615.
  return unix_seconds < 0 ? 0 : static_cast<uint64_t>(unix_seconds);
}

uint64_t report_collected_at() { return report_seconds(os::unix_time_seconds()); }

}  // namespace vq
