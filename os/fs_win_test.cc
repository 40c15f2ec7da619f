/*
 * Checks how write_file_replacing copes on Windows when another handle denies all sharing on the
 * target. Both tests take a real lock on a file in a temporary folder: one releases it from a
 * second thread while the call is running and expects the new text, the other keeps it throughout
 * and expects a lock error with the old text intact.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/fs.h"
#include "tests/support/temp_dir.h"

namespace vq::os {
namespace {

using namespace std::chrono_literals;

// Opens `path` the way a program that shares nothing does.
HANDLE hold_exclusively(const Path& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

TEST(WriteFileReplacingWinTest, WaitsForAFileHeldOpenForAMoment) {
  testing::TempDir dir;
  const Path list = dir / "mods.txt";
  ASSERT_TRUE(write_file(list, "old\n").ok());
  HANDLE held = hold_exclusively(list);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread closer([held] {
    std::this_thread::sleep_for(300ms);
    CloseHandle(held);
  });
  auto written = write_file_replacing(list, "new\n");
  // Joined before the assertions: a failed ASSERT returns at once, and destroying a joinable
  // thread terminates the program.
  closer.join();
  ASSERT_TRUE(written.ok()) << io_error_text(written.error());
  EXPECT_EQ(*read_file(list), "new\n");
}

TEST(WriteFileReplacingWinTest, AFileHeldOpenLongerIsReportedAsLocked) {
  testing::TempDir dir;
  const Path list = dir / "mods.txt";
  ASSERT_TRUE(write_file(list, "old\n").ok());
  HANDLE held = hold_exclusively(list);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto start = std::chrono::steady_clock::now();
  auto written = write_file_replacing(list, "new\n");
  const auto waited = std::chrono::steady_clock::now() - start;
  // Released before the checks, because read_file could not open the file while this handle denies
  // sharing.
  CloseHandle(held);
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(is_lock_violation(written.error())) << io_error_text(written.error());
  EXPECT_GE(waited, 800ms);
  EXPECT_EQ(*read_file(list), "old\n");
  // No temporary file is left beside the list.
  auto listed = list_dir(dir.path());
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed->size(), 1u);
}

}  // namespace
}  // namespace vq::os
