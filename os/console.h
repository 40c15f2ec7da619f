// The standard streams and the console window.
#pragma once

#include <string_view>

#include "os/fs.h"

namespace vq::os {

// Once at start-up: binary standard streams, and on POSIX a closed pipe
// reported as an EPIPE error instead of a signal that ends the process.
void init_process();
// Standard output and error take bytes as they are (no CRLF translation).
void set_binary_stdio();
// Write every byte of `bytes` (looping over partial writes) or fail. On a
// Windows console the UTF-8 text is shown through the wide console API.
IoStatus write_stdout(std::string_view bytes);
IoStatus write_stderr(std::string_view bytes);
// Standard output is unbuffered here; this flushes what the C library may
// hold and reports its failure.
IoStatus flush_stdout();
// Hides the console window of the process (Windows); nothing elsewhere.
void hide_console_window();
// How many processes share this process's console (GetConsoleProcessList):
// 1 when the console was made for this run alone, more when it belongs to a
// shell the user typed the command in, 0 without a console (and always 0
// outside Windows).
unsigned console_process_count();

}  // namespace vq::os
