#include <string>

#include "os/args.h"
#include "os/utf.h"

namespace vq::os {

IoResult<std::vector<std::string>> program_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  // The program's own name must be valid text as well, though it is not
  // handed on.
  for (int i = 0; i < argc; ++i) {
    std::string argument = argv[i] == nullptr ? std::string() : std::string(argv[i]);
    if (!is_valid_utf8(argument)) {
      return make_io_error(IoKind::InvalidData,
                           "command-line argument " + std::to_string(i) + " is not valid Unicode");
    }
    if (i > 0) arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace vq::os
