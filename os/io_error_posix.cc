#include <errno.h>
#include <string.h>

#include "os/io_error.h"

namespace vq::os {

namespace {

// strerror_r comes in a GNU form (returns the text) and an XSI form (fills
// the buffer); both are handled.
[[maybe_unused]] const char* strerror_text(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* strerror_text(const char* result, const char*) { return result; }

IoKind kind_of(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return IoKind::NotFound;
    case EACCES:
    case EPERM:
      return IoKind::PermissionDenied;
    case EEXIST:
      return IoKind::AlreadyExists;
    default:
      return IoKind::Other;
  }
}

}  // namespace

IoError os_error_from_code(int code) {
  char buffer[256] = {0};
  const char* text = strerror_text(strerror_r(code, buffer, sizeof buffer), buffer);
  return IoError{kind_of(code), code, false, text};
}

IoError last_os_error() { return os_error_from_code(errno); }

}  // namespace vq::os
