#include <windows.h>

#include <signal.h>

#include "os/crash.h"

namespace vq::os {
namespace {

volatile int g_fault_status = 1;

void on_abort(int) {
  static const char kText[] = "vqmodmanager: internal error: aborted\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kText, sizeof kText - 1, &written, nullptr);
  ExitProcess(static_cast<UINT>(g_fault_status));
}

}  // namespace

void install_fault_exit(int fault_status) {
  g_fault_status = fault_status;
  // No "program has stopped working" box and no critical-error box. abort()
  // raises SIGABRT first, so the handler ends the process before the C
  // runtime can show its own message or report the fault.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  signal(SIGABRT, on_abort);
}

void exit_now(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace vq::os
