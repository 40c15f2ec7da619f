// The printers of the command line: result documents and progress lines on
// standard output, error reports on standard error, and the status-101 exit
// for internal faults.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "core/model/errors.h"
#include "core/model/json_value.h"

namespace vq::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitInternalFault = 101;

// Writes a diagnostic on standard error (best effort) and ends the process
// with status 101.
[[noreturn]] void internal_fault(std::string_view what);

// Writes the bytes whole on standard output; a failed write is an internal fault.
void write_stdout_or_fault(std::string_view bytes);

// InvalidArgument "JSON serialization failed: {}".
ManagerError make_json_serialization_error(std::string_view serializer_error);

// The value as one pretty document and one final LF, in a single write.
void print_json_pretty(const JsonValue& value);
// The value as one compact line, then a flush (whose failure is Io "stdout").
Status print_json_line(const JsonValue& value);
// The error's report on standard error, in its fixed member order, then LF.
void print_error_report(const ManagerError& error);

}  // namespace vq::cli
