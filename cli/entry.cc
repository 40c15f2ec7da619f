/*
 * Turns one run of the program into an exit status. run() converts the arguments, dispatches the
 * command and reports its error, while an exception that escapes it ends in internal_fault.
 */
#include "cli/entry.h"

#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "os/args.h"
#include "os/console.h"
#include "os/crash.h"

namespace vq::cli {
namespace {

[[noreturn]] void on_terminate() {
  std::string what = "unhandled exception";
  // Null when terminate was called without an exception; the text then stays as it is.
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what += ": ";
      what += e.what();
    } catch (...) {
    }
  }
  internal_fault(what);
}

int run(int argc, char** argv) {
  auto arguments = os::program_arguments(argc, argv);
  if (!arguments.ok()) internal_fault(os::io_error_text(arguments.error()));
  Status status = dispatch_command(*arguments);
  if (status.ok()) return kExitSuccess;
  print_error_report(status.error());
  return kExitFailure;
}

}  // namespace

int run_command_line(int argc, char** argv) {
  os::init_process();
  os::install_fault_exit(kExitInternalFault);
  // Covers what the try block below cannot catch, such as an exception leaving a noexcept
  // function.
  std::set_terminate(on_terminate);
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    internal_fault(std::string("unhandled exception: ") + e.what());
  } catch (...) {
    internal_fault("unhandled exception");
  }
}

}  // namespace vq::cli
