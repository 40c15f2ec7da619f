// ErrorReport: the printed form of a ManagerError, with its machine-readable
// code, the user's hint and what the failure did or did not change.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/errors.h"
#include "core/model/json_value.h"

namespace vq {

struct ErrorReport {
  std::string code;
  std::string message;
  std::string hint;
  std::string rollback;
  std::unique_ptr<ErrorReport> cause;  // the report of a wrapped error
  std::optional<std::string> path;     // the path as UTF-8 text
  std::optional<std::string> url;
  std::optional<std::string> expectedSha256;
  std::optional<std::string> actualSha256;

  ErrorReport() = default;
  ErrorReport(ErrorReport&&) noexcept = default;
  ErrorReport& operator=(ErrorReport&&) noexcept = default;
  // Copies are deep: the nested cause is copied too.
  ErrorReport(const ErrorReport& other);
  ErrorReport& operator=(const ErrorReport& other);
};

ErrorReport build_error_report(const ManagerError& error);

// The hint and rollback texts of the codes that InvalidArgument and
// InvalidCatalog errors are sorted into. Unknown codes get the texts of
// "invalid-argument".
std::string_view hint_for_code(std::string_view code);
std::string_view rollback_for_code(std::string_view code);

// The error-stream form: one JSON object, members in the fixed order code,
// message, hint, rollback, cause, path, url, expectedSha256, actualSha256
// (absent ones left out), indented by two spaces per level, no final newline.
std::string write_error_report_pretty(const ErrorReport& report);

// The JSON value form (embedded in support reports): the same members and
// nesting, absent ones left out, never null.
JsonValue write_error_report_json(const ErrorReport& report);

}  // namespace vq
