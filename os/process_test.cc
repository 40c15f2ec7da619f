/*
 * Checks the process queries against the real system, so the expectations are limits and relations
 * instead of fixed values.
 */
#include "os/process.h"

#include <gtest/gtest.h>

namespace vq::os {
namespace {

TEST(ProcessTest, ClocksAndIds) {
  EXPECT_NE(process_id(), 0u);
  const int64_t seconds = unix_time_seconds();
  const int64_t nanos = unix_time_nanos();
  EXPECT_GT(seconds, 1600000000);  // after September 2020
  // The clock may pass into the next second between the two readings, so a difference of one is
  // accepted.
  EXPECT_LE(seconds - 1, nanos / 1000000000);
  EXPECT_GE(seconds + 1, nanos / 1000000000);
  const uint64_t a = monotonic_nanos();
  const uint64_t b = monotonic_nanos();
  // Equal readings are allowed, as both may fall within one clock tick.
  EXPECT_LE(a, b);
}

TEST(ProcessTest, EnvironmentAndPaths) {
  EXPECT_TRUE(env_var("PATH").has_value());
  EXPECT_FALSE(env_var("VQ_SURELY_NOT_SET_0123456789").has_value());

  auto exe = current_executable_path();
  ASSERT_TRUE(exe.ok()) << io_error_text(exe.error());
  EXPECT_TRUE(exe->is_absolute());
  auto exe_info = stat(*exe);
  ASSERT_TRUE(exe_info.ok()) << exe->string();
  EXPECT_EQ(exe_info->type, EntryType::File);

  auto tmp = stat(temp_dir());
  ASSERT_TRUE(tmp.ok());
  EXPECT_EQ(tmp->type, EntryType::Directory);
}

}  // namespace
}  // namespace vq::os
