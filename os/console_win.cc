#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <algorithm>

#include "os/console.h"
#include "os/utf.h"

namespace vq::os {

namespace {

IoStatus write_all(DWORD which, std::string_view bytes) {
  HANDLE h = GetStdHandle(which);
  // A process started without the stream has nowhere to write: the bytes
  // are dropped, as writing to a closed console would.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return Ok{};
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    // A console shows text in its own code page; the wide API shows UTF-8
    // text as it is.
    const std::wstring wide = *utf8_to_wide(utf8_lossy(bytes));
    const wchar_t* p = wide.data();
    size_t left = wide.size();
    while (left > 0) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 8192));
      DWORD written = 0;
      if (!WriteConsoleW(h, p, chunk, &written, nullptr)) return last_os_error();
      if (written == 0) return os_error_from_code(ERROR_WRITE_FAULT);
      p += written;
      left -= written;
    }
    return Ok{};
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) return last_os_error();
    if (written == 0) return os_error_from_code(ERROR_WRITE_FAULT);
    p += written;
    left -= written;
  }
  return Ok{};
}

}  // namespace

void init_process() { set_binary_stdio(); }

void set_binary_stdio() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

IoStatus write_stdout(std::string_view bytes) { return write_all(STD_OUTPUT_HANDLE, bytes); }

IoStatus write_stderr(std::string_view bytes) { return write_all(STD_ERROR_HANDLE, bytes); }

IoStatus flush_stdout() {
  if (fflush(stdout) != 0) return last_os_error();
  return Ok{};
}

void hide_console_window() {
  HWND window = GetConsoleWindow();
  if (window != nullptr) ShowWindow(window, SW_HIDE);
}

unsigned console_process_count() {
  // With a list too small for them all, the call still returns how many
  // processes there are.
  DWORD ids[4];
  return static_cast<unsigned>(GetConsoleProcessList(ids, 4));
}

}  // namespace vq::os
