#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "os/console.h"

namespace vq::os {

namespace {

IoStatus write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) return os_error_from_code(EIO);
    p += n;
    left -= static_cast<size_t>(n);
  }
  return Ok{};
}

}  // namespace

void init_process() {
  ::signal(SIGPIPE, SIG_IGN);
  set_binary_stdio();
}

void set_binary_stdio() {}

IoStatus write_stdout(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }

IoStatus write_stderr(std::string_view bytes) { return write_all(STDERR_FILENO, bytes); }

IoStatus flush_stdout() {
  if (::fflush(stdout) != 0) return last_os_error();
  return Ok{};
}

void hide_console_window() {}

}  // namespace vq::os
