// The platform I/O error carried by ManagerError::Io.
#pragma once

#include <optional>
#include <string>

namespace vq::os {

// Kinds the error report tells apart, plus the ones the engine itself checks.
enum class IoKind {
  NotFound,          // Win32 2, 3, 15, 53, 67, a deletion pending; ENOENT, ENOTDIR
  PermissionDenied,  // Win32 5, 10013; EACCES, EPERM
  AlreadyExists,     // Win32 80, 183; EEXIST
  InvalidData,       // content that is not what it must be (not UTF-8, ...)
  Other,
};

// One failed platform call. When it came from the operating system,
// `os_code` holds the raw code (the Win32 error code on Windows, errno
// elsewhere) and `windows_code` says which of the two it is, so that a
// sharing violation (Win32 32/33) is never confused with errno 32 (EPIPE).
struct IoError {
  IoKind kind = IoKind::Other;
  std::optional<int> os_code;
  bool windows_code = false;
  // For an OS error: the system's message for the code (without the
  // " (os error N)" suffix); for an error the layer made itself: its text.
  std::string message;
};

// The text shown after "path: " in an Io error: the system's message then
// " (os error N)" for an OS error, the layer's own description otherwise.
std::string io_error_text(const IoError& error);

// True for the Windows sharing and lock violations (32, 33).
bool is_lock_violation(const IoError& error);

// An error the layer (or the engine above it) makes itself.
IoError make_io_error(IoKind kind, std::string message);

// The error for the current errno / GetLastError() value, mapped to a kind.
IoError last_os_error();
IoError os_error_from_code(int code);

}  // namespace vq::os
