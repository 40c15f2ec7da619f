// Stands between the launcher and the real PowerShell in the real window's
// test (Windows build only), because the launcher starts the window and
// returns at once: the window's own exit status is seen by no one else.
// It runs the program that VQ_RECORD_PROGRAM names with its own arguments
// and standard handles, waits for it, writes its exit code (decimal) into
// the file that VQ_RECORD_EXIT names and exits with the same code.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "os/args.h"
#include "os/child_process.h"
#include "os/fs.h"
#include "os/process.h"
#include "os/utf.h"

int main(int argc, char** argv) {
  const std::optional<vq::os::Path> program = vq::os::env_path("VQ_RECORD_PROGRAM");
  const std::optional<vq::os::Path> record = vq::os::env_path("VQ_RECORD_EXIT");
  auto arguments = vq::os::program_arguments(argc, argv);
  if (!program || !record || !arguments.ok()) {
    std::fprintf(stderr, "exit_recorder: set VQ_RECORD_PROGRAM and VQ_RECORD_EXIT\n");
    return 90;
  }
  vq::os::ChildCommand command;
  command.program = *program;
  for (const std::string& argument : *arguments) {
    command.arguments.push_back(vq::os::path_from_utf8(argument).native());
  }
  auto code = vq::os::run_child(command);
  if (!code.ok()) {
    std::fprintf(stderr, "exit_recorder: could not start the program\n");
    return 91;
  }
  if (!vq::os::write_file(*record, std::to_string(*code)).ok()) return 92;
  return static_cast<int>(*code);
}
