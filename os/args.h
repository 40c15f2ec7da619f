// The command-line arguments of the process as UTF-8.
#pragma once

#include <string>
#include <vector>

#include "os/fs.h"

namespace vq::os {

// The arguments after the program name. On Windows they are read from the
// wide command line (argc/argv are ignored there, since they went through
// the ANSI code page); an argument that is not valid Unicode is an
// InvalidData error naming its position (0 = the program's own name, which
// is checked too, 1 = first after it).
IoResult<std::vector<std::string>> program_arguments(int argc, char** argv);

}  // namespace vq::os
