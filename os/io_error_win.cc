/*
 * Turns Win32 error codes into I/O errors. os_error_from_code combines the kind, the raw code and
 * the system's text, and marks the code as a Windows one; last_os_error feeds it the calling
 * thread's current error.
 */
#include <windows.h>

#include <string>

#include "os/io_error.h"
#include "os/utf.h"

namespace vq::os {

namespace {

IoKind kind_of(int code) {
  switch (code) {
    case 2:   // ERROR_FILE_NOT_FOUND
    case 3:   // ERROR_PATH_NOT_FOUND
    case 15:  // ERROR_INVALID_DRIVE
    case 53:  // ERROR_BAD_NETPATH
    case 67:  // ERROR_BAD_NET_NAME
      return IoKind::NotFound;
    case 5:      // ERROR_ACCESS_DENIED
    case 10013:  // WSAEACCES
      return IoKind::PermissionDenied;
    case 80:   // ERROR_FILE_EXISTS
    case 183:  // ERROR_ALREADY_EXISTS
      return IoKind::AlreadyExists;
    default:
      return IoKind::Other;
  }
}

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, so the address of the pointer is passed, cast to the declared
  // type. Ignoring inserts leaves placeholders such as %1 in the text, as no arguments are
  // supplied for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) {
    // Read before LocalFree, which could change it.
    const DWORD format_error = GetLastError();
    if (buffer != nullptr) LocalFree(buffer);
    return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
           std::to_string(format_error) + ")";
  }
  std::wstring text(buffer, length);
  LocalFree(buffer);
  // System messages usually end in a line break, which would split the " (os error N)" suffix from
  // its text.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'\t')) {
    text.pop_back();
  }
  return wide_to_utf8_lossy(text);
}

}  // namespace

IoError os_error_from_code(int code) {
  return IoError{kind_of(code), code, true, system_message(static_cast<DWORD>(code))};
}

IoError last_os_error() { return os_error_from_code(static_cast<int>(GetLastError())); }

}  // namespace vq::os
