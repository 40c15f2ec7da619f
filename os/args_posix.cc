#include <string>

#include "os/args.h"
#include "os/utf.h"

namespace vq::os {

IoResult<std::vector<std::string>> program_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i] == nullptr ? std::string() : std::string(argv[i]);
    if (!is_valid_utf8(argument)) {
      return make_io_error(IoKind::InvalidData,
                           "command-line argument " + std::to_string(i) + " is not valid Unicode");
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace vq::os
