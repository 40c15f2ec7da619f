// The process entry of the executable.
#pragma once

namespace vq::cli {

// Converts the arguments, runs one command and returns the exit status:
// 0 on success, 1 after an error report; internal faults end the process
// with 101 from wherever they happen.
int run_command_line(int argc, char** argv);

}  // namespace vq::cli
