#include "os/args.h"

#include <gtest/gtest.h>

namespace vq::os {
namespace {

TEST(ArgsWinTest, ReadsTheWideCommandLine) {
  // argc/argv are not used on Windows; the test runner's own command line is.
  auto args = program_arguments(0, nullptr);
  ASSERT_TRUE(args.ok()) << io_error_text(args.error());
  for (const std::string& arg : *args) EXPECT_EQ(arg.find("vq_tests"), std::string::npos);
}

}  // namespace
}  // namespace vq::os
