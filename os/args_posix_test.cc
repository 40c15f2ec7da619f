/*
 * Passes hand-built argv arrays to program_arguments and checks both outcomes: the arguments
 * without the program name, or an InvalidData error whose message carries the index of the
 * malformed one.
 */
#include "os/args.h"

#include <gtest/gtest.h>

namespace vq::os {
namespace {

TEST(ArgsPosixTest, ArgumentsAfterTheProgramName) {
  char program[] = "vqmodmanager";
  char first[] = "install";
  char second[] = "caf\xc3\xa9";
  char* argv[] = {program, first, second, nullptr};
  auto args = program_arguments(3, argv);
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(*args, (std::vector<std::string>{"install", "caf\xc3\xa9"}));

  // With argc 1 only the program name is looked at, so the later argv entries must not show up.
  auto none = program_arguments(1, argv);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(ArgsPosixTest, MalformedUtf8IsRefusedWithItsPosition) {
  char program[] = "vqmodmanager";
  char good[] = "ok";
  char bad[] = "\xed\xa0\x80";  // an encoded lone surrogate
  char* argv[] = {program, good, bad, nullptr};
  auto args = program_arguments(3, argv);
  ASSERT_FALSE(args.ok());
  EXPECT_EQ(args.error().kind, IoKind::InvalidData);
  EXPECT_FALSE(args.error().os_code.has_value());
  EXPECT_EQ(args.error().message, "command-line argument 2 is not valid Unicode");
}

TEST(ArgsPosixTest, TheProgramNameMustBeValidToo) {
  // The byte 0xff occurs nowhere in UTF-8; the escape ends before "m", which is no hex digit.
  char program[] = "vq\xffmanager";
  char good[] = "help";
  char* argv[] = {program, good, nullptr};
  auto args = program_arguments(2, argv);
  ASSERT_FALSE(args.ok());
  EXPECT_EQ(args.error().kind, IoKind::InvalidData);
  EXPECT_EQ(args.error().message, "command-line argument 0 is not valid Unicode");
}

}  // namespace
}  // namespace vq::os
