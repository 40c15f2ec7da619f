#include "os/crash.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace vq::os {
namespace {

// Deep enough to overflow any stack; the volatile frame and limit keep the
// compiler from turning the recursion into a loop or refusing it.
volatile int g_depth_limit = 1 << 30;

int recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth >= g_depth_limit) return frame[0];
  return recurse(depth + 1) + frame[0];
}

// A fault of the program itself ends the process with the fault status and
// the diagnostic, like an abort, instead of the signal's own ending.
TEST(CrashPosixDeathTest, AFaultSignalEndsWithTheFaultStatus) {
  EXPECT_EXIT(
      {
        install_fault_exit(101);
        // Not null, which the undefined-behaviour checks would catch first;
        // read from a volatile so that no compiler sees the address.
        volatile std::uintptr_t address = 16;
        volatile int* nowhere = reinterpret_cast<volatile int*>(address);
        *nowhere = 1;
      },
      ::testing::ExitedWithCode(101),
      "^vqmodmanager: internal error: unhandled exception \\(signal 11\\)\n$");
  EXPECT_EXIT(
      {
        install_fault_exit(101);
        (void)recurse(0);
      },
      ::testing::ExitedWithCode(101), "internal error: unhandled exception \\(signal 11\\)");
  for (int signal_number : {SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS}) {
    EXPECT_EXIT(
        {
          install_fault_exit(101);
          raise(signal_number);
        },
        ::testing::ExitedWithCode(101),
        "internal error: unhandled exception \\(signal " + std::to_string(signal_number) + "\\)")
        << signal_number;
  }
}

TEST(CrashPosixDeathTest, AnAbortEndsWithTheFaultStatus) {
  EXPECT_EXIT(
      {
        install_fault_exit(101);
        std::abort();
      },
      ::testing::ExitedWithCode(101), "internal error: aborted");
}

}  // namespace
}  // namespace vq::os
