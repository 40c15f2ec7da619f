// Windows only, internal to the OS layer: the text of a path as the Win32
// file calls are given it.
#pragma once

#ifdef _WIN32

#include <string>

#include "os/fs.h"

namespace vq::os {

// A path whose full form stays under the classic limit (260 characters, less
// the room a folder needs for its 8.3 entries) is passed as it is. A longer
// one is passed in the extended-length form, which has no such limit: its
// full path (made absolute and normalized first, since that form is taken
// literally) behind "\\?\", or "\\?\UNC\" for a "\\server\share" path.
// Paths already in a "\\?\" or "\\.\" form are kept. Only the calls see this
// form: messages and results keep the path as the caller gave it.
std::wstring win32_path(const Path& path);

}  // namespace vq::os

#endif
