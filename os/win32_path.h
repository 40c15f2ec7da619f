// Windows only, internal to the OS layer: the text of a path as the Win32
// file calls are given it.
#pragma once

#ifdef _WIN32

#include <string>
#include <utility>

#include "os/fs.h"

namespace vq::os {

// A path whose full form stays under the classic limit (260 characters, less
// the room a folder needs for its 8.3 entries) is passed as it is. A longer
// one is passed in the extended-length form, which has no such limit: its
// full path (made absolute and normalized first, since that form is taken
// literally) behind "\\?\", or "\\?\UNC\" for a "\\server\share" path.
// Paths already in a "\\?\" or "\\.\" form are kept. Only the calls see this
// form: messages and results keep the path as the caller gave it.
//
// The text is held by a value that keeps the thread's last-error code when it
// is dropped, so that a call given `win32_path(p).c_str()` can be followed by
// GetLastError() after the temporary is gone.
class Win32PathText {
 public:
  explicit Win32PathText(std::wstring text) : text_(std::move(text)) {}
  Win32PathText(const Win32PathText&) = delete;
  Win32PathText& operator=(const Win32PathText&) = delete;
  ~Win32PathText();
  const wchar_t* c_str() const { return text_.c_str(); }
  const std::wstring& str() const { return text_; }

 private:
  std::wstring text_;
};

Win32PathText win32_path(const Path& path);

}  // namespace vq::os

#endif
