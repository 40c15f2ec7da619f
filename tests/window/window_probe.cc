// Reads and closes the real window from outside, for the real window's test
// (Windows build only, run under wine beside the window):
//
//   window_probe texts TITLE-START   prints one line per child window of the
//                                    visible top-level window whose title
//                                    starts with TITLE-START: its class, a
//                                    tab and its text (line breaks as \n)
//   window_probe close TITLE-START   asks that window to close (WM_CLOSE)
//
// Exits with 1 when there is no such window.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "os/utf.h"

namespace {

struct Search {
  std::wstring prefix;
  HWND found = nullptr;
};

std::wstring window_text(HWND window) {
  // WM_GETTEXT, not GetWindowText: only the message reads another
  // process's edit box.
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return L"";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, 5000, &copied)) {
    return L"";
  }
  text.resize(copied);
  return text;
}

BOOL CALLBACK find_top(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  if (!IsWindowVisible(window)) return TRUE;
  if (window_text(window).rfind(search->prefix, 0) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK print_child(HWND window, LPARAM) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  std::string text = vq::os::wide_to_utf8_lossy(window_text(window));
  std::string line = vq::os::wide_to_utf8_lossy(name) + "\t";
  for (char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c != '\r') {
      line.push_back(c);
    }
  }
  std::printf("%s\n", line.c_str());
  return TRUE;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count != 3) {
    std::fprintf(stderr, "usage: window_probe texts|close TITLE-START\n");
    return 2;
  }
  const std::wstring command = args[1];
  Search search;
  search.prefix = args[2];
  EnumWindows(find_top, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return 1;
  if (command == L"close") {
    PostMessageW(search.found, WM_CLOSE, 0, 0);
    return 0;
  }
  EnumChildWindows(search.found, print_child, 0);
  return 0;
}
