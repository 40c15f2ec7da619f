/*
 * Formats, classifies and builds I/O errors from their fields alone, without a system call, so
 * Windows and POSIX share this code.
 */
#include "os/io_error.h"

namespace vq::os {

std::string io_error_text(const IoError& error) {
  if (!error.os_code) return error.message;
  return error.message + " (os error " + std::to_string(*error.os_code) + ")";
}

bool is_lock_violation(const IoError& error) {
  return error.windows_code && error.os_code && (*error.os_code == 32 || *error.os_code == 33);
}

IoError make_io_error(IoKind kind, std::string message) {
  return IoError{kind, std::nullopt, false, std::move(message)};
}

}  // namespace vq::os
