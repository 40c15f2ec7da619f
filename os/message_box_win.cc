#include <windows.h>

#include "os/message_box.h"
#include "os/utf.h"

namespace vq::os {

void show_error_message_box(std::string_view title, std::string_view text) {
  const std::wstring wide_title = *utf8_to_wide(utf8_lossy(title));
  const std::wstring wide_text = *utf8_to_wide(utf8_lossy(text));
  // No owner window: the process has none, so the box brings itself to the
  // front.
  MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace vq::os
