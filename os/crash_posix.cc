/*
 * Keeps a status set at start-up and ends the process with it when SIGABRT arrives.
 */
#include <signal.h>
#include <unistd.h>

#include "os/crash.h"

namespace vq::os {
namespace {

volatile sig_atomic_t g_fault_status = 1;

void on_abort(int) {
  static const char kText[] = "vqmodmanager: internal error: aborted\n";
  // Only write and _exit are called here, as both are async-signal-safe.
  ssize_t ignored = ::write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)ignored;
  ::_exit(g_fault_status);
}

}  // namespace

void install_fault_exit(int fault_status) {
  g_fault_status = fault_status;
  ::signal(SIGABRT, on_abort);
}

void exit_now(int status) { ::_exit(status); }

}  // namespace vq::os
