#include <windows.h>

#include <signal.h>

#include "os/crash.h"

namespace vq::os {
namespace {

volatile int g_fault_status = 1;

void write_diagnostic(const char* text, size_t size) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(size), &written, nullptr);
}

void on_abort(int) {
  static const char kText[] = "vqmodmanager: internal error: aborted\n";
  write_diagnostic(kText, sizeof kText - 1);
  ExitProcess(static_cast<UINT>(g_fault_status));
}

// Any fault nothing handled (an access violation, a stack overflow, an
// illegal instruction) ends the run like every other internal fault. Only
// fixed text and the exception code are written: the process state is not
// to be trusted here.
LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  char text[] = "vqmodmanager: internal error: unhandled exception 0x00000000\n";
  const DWORD code = info != nullptr && info->ExceptionRecord != nullptr
                         ? info->ExceptionRecord->ExceptionCode
                         : 0;
  constexpr char kDigits[] = "0123456789abcdef";
  char* last_digit = text + sizeof text - 3;  // before "\n" and the NUL
  for (int i = 0; i < 8; ++i) last_digit[-i] = kDigits[(code >> (4 * i)) & 0xF];
  write_diagnostic(text, sizeof text - 1);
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
  // Room for the filter to run after the stack itself has overflowed.
  ULONG guarantee = 64 * 1024;
  SetThreadStackGuarantee(&guarantee);
  SetUnhandledExceptionFilter(on_unhandled_exception);
}

void exit_now(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace vq::os
