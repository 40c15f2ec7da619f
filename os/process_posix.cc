/*
 * Reads ids, clocks, variables and paths through POSIX calls, keeping no state between calls.
 * Paths of unknown length go into a buffer that doubles until the result fits. Path bytes are
 * passed on unconverted; only env_var insists on UTF-8.
 */
#include <errno.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "os/process.h"
#include "os/utf.h"

namespace vq::os {

uint32_t process_id() { return static_cast<uint32_t>(::getpid()); }

int64_t unix_time_nanos() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t unix_time_seconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

uint64_t monotonic_nanos() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

std::optional<std::string> env_var(std::string_view name) {
  // The copy supplies the terminating zero that getenv needs and a string_view does not promise.
  const char* value = ::getenv(std::string(name).c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<Path> env_path(std::string_view name) {
  const char* value = ::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return Path(value);
}

IoResult<Path> current_executable_path() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return last_os_error();
    // readlink cuts a long target silently and adds no terminator, so a full buffer may hold a
    // truncated path: 256 bytes in 256 is read again with 512.
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return Path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

IoResult<Path> current_dir() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return Path(buffer);
    }
    // ERANGE alone means the buffer was too small; another error, such as a deleted current
    // folder, would recur at every size.
    if (errno != ERANGE) return last_os_error();
    buffer.resize(buffer.size() * 2);
  }
}

IoResult<Path> system_dir() {
  return make_io_error(IoKind::NotFound, "this system has no system program folder");
}

Path temp_dir() {
  const char* dir = ::getenv("TMPDIR");
  // An empty TMPDIR counts as unset here, unlike in env_path.
  if (dir != nullptr && *dir != '\0') return Path(dir);
  return Path("/tmp");
}

}  // namespace vq::os
