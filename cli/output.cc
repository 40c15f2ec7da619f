/*
 * Turns values and errors into text with a final LF and writes it to the standard streams. A
 * failed write ends the process through internal_fault, whereas a failed flush is returned to the
 * caller as an error.
 */
#include "cli/output.h"

#include "core/model/error_report.h"
#include "core/model/json_writer.h"
#include "os/console.h"
#include "os/crash.h"

namespace vq::cli {

void internal_fault(std::string_view what) {
  std::string text = "vqmodmanager: internal error: ";
  text += what;
  text += '\n';
  // Nothing more can be done when standard error is gone too.
  (void)os::write_stderr(text);
  os::exit_now(kExitInternalFault);
}

void write_stdout_or_fault(std::string_view bytes) {
  auto written = os::write_stdout(bytes);
  if (!written.ok()) {
    internal_fault("failed to write to stdout: " + os::io_error_text(written.error()));
  }
}

ManagerError make_json_serialization_error(std::string_view serializer_error) {
  return invalid_argument("JSON serialization failed: " + std::string(serializer_error));
}

void print_json_pretty(const JsonValue& value) {
  std::string text = write_json_pretty(value);
  text += '\n';
  write_stdout_or_fault(text);
}

Status print_json_line(const JsonValue& value) {
  std::string text = write_json_compact(value);
  text += '\n';
  write_stdout_or_fault(text);
  // Without the flush, a reader on a pipe would get lines only when the buffer fills.
  auto flushed = os::flush_stdout();
  if (!flushed.ok()) return io_error("stdout", std::move(flushed).error());
  return Ok{};
}

void print_error_report(const ManagerError& error) {
  std::string text = write_error_report_pretty(build_error_report(error));
  text += '\n';
  auto written = os::write_stderr(text);
  if (!written.ok()) {
    // internal_fault tries standard error once more but ignores the result, so this cannot loop.
    internal_fault("failed to write to stderr: " + os::io_error_text(written.error()));
  }
}

}  // namespace vq::cli
