/*
 * Takes raw Windows error codes through os_error_from_code, io_error and build_error_report, and
 * checks the resulting report's code, path and message ending for each table row.
 */
#include <gtest/gtest.h>

#include "core/model/error_report.h"

namespace vq {
namespace {

// Raw Windows codes, classified through the OS layer's own mapping.
TEST(ErrorReportWindowsCodes, ClassifiedByKindThenLock) {
  const struct {
    int code;
    const char* report_code;
  } rows[] = {
      {2, "missing-path"}, {3, "missing-path"}, {5, "permission-denied"},
      {32, "file-locked"}, {33, "file-locked"}, {112, "io-error"},
  };
  for (const auto& row : rows) {
    const ErrorReport report =
        build_error_report(io_error("C:\\Games\\x.pak", os::os_error_from_code(row.code)));
    EXPECT_EQ(report.code, row.report_code) << row.code;
    EXPECT_EQ(report.path, "C:\\Games\\x.pak");
    // Only the ending is compared, so the wording before it may vary; code 32 must end in " (os
    // error 32)".
    const std::string suffix = " (os error " + std::to_string(row.code) + ")";
    EXPECT_TRUE(report.message.ends_with(suffix)) << report.message;
  }
}

}  // namespace
}  // namespace vq
