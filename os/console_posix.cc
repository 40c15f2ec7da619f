#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "os/console.h"
#include "os/fs_native.h"

namespace vq::os {

void init_process() {
  ::signal(SIGPIPE, SIG_IGN);
  set_binary_stdio();
}

// POSIX streams have no text mode to turn off.
void set_binary_stdio() {}

IoStatus write_stdout(std::string_view bytes) {
  return native::write_all(STDOUT_FILENO, bytes.data(), bytes.size());
}

IoStatus write_stderr(std::string_view bytes) {
  return native::write_all(STDERR_FILENO, bytes.data(), bytes.size());
}

IoStatus flush_stdout() {
  if (::fflush(stdout) != 0) return last_os_error();
  return Ok{};
}

void hide_console_window() {}

unsigned console_process_count() { return 0; }

}  // namespace vq::os
