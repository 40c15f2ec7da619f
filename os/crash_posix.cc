#include <signal.h>
#include <unistd.h>

#include <cstddef>

#include "os/crash.h"

namespace vq::os {
namespace {

volatile sig_atomic_t g_fault_status = 1;

// The signals of a fault in the program itself: a bad memory access, an
// illegal instruction, an arithmetic fault, a trap, a bad system call.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};

// Room for the handler to run after the stack itself has overflowed.
alignas(16) char g_signal_stack[64 * 1024];

void write_diagnostic(const char* text, size_t size) {
  ssize_t ignored = ::write(STDERR_FILENO, text, size);
  (void)ignored;
}

void on_abort(int) {
  static const char kText[] = "vqmodmanager: internal error: aborted\n";
  write_diagnostic(kText, sizeof kText - 1);
  ::_exit(g_fault_status);
}

// Ends the run like every other internal fault, with the diagnostic of the
// Windows build's handler and the signal's number in place of its
// exception code. Only fixed text and that number are written: the process
// state is not to be trusted here.
void on_fault(int signal_number) {
  char text[96];
  size_t length = 0;
  const auto append = [&](const char* part) {
    while (*part != '\0') text[length++] = *part++;
  };
  append("vqmodmanager: internal error: unhandled exception (signal ");
  char digits[12];
  int count = 0;
  unsigned value = signal_number > 0 ? static_cast<unsigned>(signal_number) : 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) text[length++] = digits[--count];
  append(")\n");
  write_diagnostic(text, length);
  ::_exit(g_fault_status);
}

void handle(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_fault_exit(int fault_status) {
  g_fault_status = fault_status;
  stack_t stack = {};
  stack.ss_sp = g_signal_stack;
  stack.ss_size = sizeof g_signal_stack;
  ::sigaltstack(&stack, nullptr);
  handle(SIGABRT, on_abort);
  for (int signal_number : kFaultSignals) handle(signal_number, on_fault);
}

void exit_now(int status) { ::_exit(status); }

}  // namespace vq::os
