/*
 * Checks how raw system codes become I/O errors and how those are printed and classified. The
 * inputs and expected values are chosen at compile time, because the same number means different
 * things to Win32 and errno.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "os/io_error.h"

namespace vq::os {
namespace {

TEST(IoErrorTest, SystemCodesAreClassified) {
  struct Case {
    int code;
    IoKind kind;
  };
#ifdef _WIN32
  // The last three codes have no kind of their own and must fall through to Other.
  const Case cases[] = {
      {2, IoKind::NotFound},
      {3, IoKind::NotFound},
      {15, IoKind::NotFound},
      {53, IoKind::NotFound},
      {67, IoKind::NotFound},
      {5, IoKind::PermissionDenied},
      {10013, IoKind::PermissionDenied},
      {80, IoKind::AlreadyExists},
      {183, IoKind::AlreadyExists},
      {32, IoKind::Other},
      {33, IoKind::Other},
      {145, IoKind::Other},
  };
  const bool windows = true;
#else
  // Names are used instead of numbers because errno values differ between systems.
  const Case cases[] = {
      {ENOENT, IoKind::NotFound},         {ENOTDIR, IoKind::NotFound},
      {EACCES, IoKind::PermissionDenied}, {EPERM, IoKind::PermissionDenied},
      {EEXIST, IoKind::AlreadyExists},    {EPIPE, IoKind::Other},
      {ENOTEMPTY, IoKind::Other},         {EIO, IoKind::Other},
  };
  const bool windows = false;
#endif
  for (const Case& c : cases) {
    const IoError error = os_error_from_code(c.code);
    EXPECT_EQ(error.kind, c.kind) << c.code;
    // An empty os_code would fail here too, since an empty optional never equals a value.
    EXPECT_EQ(error.os_code, c.code);
    EXPECT_EQ(error.windows_code, windows);
    EXPECT_FALSE(error.message.empty());
    // The system text carries no line break of its own.
    EXPECT_EQ(error.message.find_first_of("\r\n"), std::string::npos) << error.message;
    // io_error_text appends its suffix with a leading space, so a trailing one would be doubled.
    EXPECT_NE(error.message.back(), ' ');
  }
}

TEST(IoErrorTest, OnlyWindowsSharingAndLockViolationsAreLockViolations) {
#ifdef _WIN32
  EXPECT_TRUE(is_lock_violation(os_error_from_code(32)));
  EXPECT_TRUE(is_lock_violation(os_error_from_code(33)));
  EXPECT_FALSE(is_lock_violation(os_error_from_code(5)));
#else
  // errno 32 is EPIPE, not a sharing violation.
  const IoError pipe = os_error_from_code(32);
  EXPECT_FALSE(pipe.windows_code);
  EXPECT_FALSE(is_lock_violation(pipe));
#endif
  IoError made = make_io_error(IoKind::Other, "x");
  // The number alone must not decide: this error carries 32, but windows_code is still false.
  made.os_code = 32;
  EXPECT_FALSE(is_lock_violation(made));
}

TEST(IoErrorTest, NotFoundTextEndsWithTheCode) {
#ifdef _WIN32
  const IoError error = os_error_from_code(2);
  // The Windows text depends on the system language, so the expectation is built from the error's
  // own message.
  EXPECT_EQ(io_error_text(error), error.message + " (os error 2)");
#else
  const IoError error = os_error_from_code(ENOENT);
  EXPECT_EQ(io_error_text(error), "No such file or directory (os error 2)");
#endif
}

}  // namespace
}  // namespace vq::os
