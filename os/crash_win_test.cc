#include "os/crash.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vq::os {
namespace {

// An access violation nothing handles ends the process with the fault
// status and a diagnostic, like an abort.
TEST(CrashWinDeathTest, AnAccessViolationEndsWithTheFaultStatus) {
  EXPECT_EXIT(
      {
        install_fault_exit(101);
        volatile int* nowhere = nullptr;
        *nowhere = 1;
      },
      ::testing::ExitedWithCode(101), "internal error: unhandled exception 0xc0000005");
}

TEST(CrashWinDeathTest, AnAbortEndsWithTheFaultStatus) {
  EXPECT_EXIT(
      {
        install_fault_exit(101);
        std::abort();
      },
      ::testing::ExitedWithCode(101), "internal error: aborted");
}

}  // namespace
}  // namespace vq::os
