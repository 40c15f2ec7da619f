#include <gtest/gtest.h>

#include <cerrno>

#include "core/model/error_report.h"

namespace vq {
namespace {

// errno values go through the OS layer's mapping; EPIPE shares the number 32
// with the Windows sharing violation and must not read as a locked file.
TEST(ErrorReportPosixCodes, ClassifiedByKind) {
  const struct {
    int code;
    const char* report_code;
  } rows[] = {
      {ENOENT, "missing-path"},
      {EACCES, "permission-denied"},
      {EPIPE, "io-error"},
      {ENOSPC, "io-error"},
  };
  for (const auto& row : rows) {
    const ErrorReport report =
        build_error_report(io_error("/g/x", os::os_error_from_code(row.code)));
    EXPECT_EQ(report.code, row.report_code) << row.code;
    EXPECT_EQ(report.path, "/g/x");
  }
}

}  // namespace
}  // namespace vq
