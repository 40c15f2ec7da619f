#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "os/args.h"
#include "os/utf.h"

namespace vq::os {

IoResult<std::vector<std::string>> program_arguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return last_os_error();
  std::vector<std::string> arguments;
  // The program's own name must be valid text as well, though it is not
  // handed on.
  for (int i = 0; i < count; ++i) {
    auto argument = wide_to_utf8(wide[i]);
    if (!argument) {
      LocalFree(wide);
      return make_io_error(IoKind::InvalidData,
                           "command-line argument " + std::to_string(i) + " is not valid Unicode");
    }
    if (i > 0) arguments.push_back(std::move(*argument));
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace vq::os
