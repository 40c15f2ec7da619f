/*
 * Checks the clamp on fixed inputs, down to the smallest int64_t, and then the live clock against
 * a reading taken just before.
 */
#include "core/catalog/report_clock.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "os/process.h"

namespace vq {
namespace {

TEST(ReportClockTest, ClockBeforeTheEpochReadsZero) {
  EXPECT_EQ(report_seconds(-1), 0u);
  EXPECT_EQ(report_seconds(std::numeric_limits<int64_t>::min()), 0u);
  EXPECT_EQ(report_seconds(0), 0u);
  EXPECT_EQ(report_seconds(1700000000), 1700000000u);
  // Has to be read first, since it is the lower bound; five seconds allow for a slow run.
  const uint64_t before = report_seconds(os::unix_time_seconds());
  const uint64_t now = report_collected_at();
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 5);
}

}  // namespace
}  // namespace vq
