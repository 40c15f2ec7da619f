// Starting another program as a child process. Only the Windows build starts
// children (the window runs on Windows PowerShell); elsewhere every call
// fails, and kChildProcesses says so before anything is tried.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "os/fs.h"

namespace vq::os {

#ifdef _WIN32
inline constexpr bool kChildProcesses = true;
#else
inline constexpr bool kChildProcesses = false;
#endif

// The creation flag that gives a child no console window (CREATE_NO_WINDOW).
inline constexpr uint32_t kCreateNoWindow = 0x08000000;

struct ChildCommand {
  Path program;
  // True: the program is found by the system's usual program search (as a
  // bare name or relative path would be); false: the file it names is
  // started, with no search at all.
  bool search_program = false;
  // The arguments after the program, each quoted for the command line by
  // the standard rule (os/command_line.h).
  std::vector<Path::string_type> arguments;
  Path working_dir;
  // Variables added to this process's environment for the child, or
  // replacing a variable of the same name (ignoring case, as Windows does).
  std::vector<std::pair<std::string, Path>> environment;
  uint32_t creation_flags = 0;
};

// A log file for a child's output: the file opened for writing (created, or
// truncated when it exists; others may read and write it meanwhile) and a
// duplicate of its handle, one for the child's standard output and one for
// its standard error, so that both streams land in order in one file.
// Closed when dropped.
class ChildLog {
 public:
  ChildLog() = default;  // holds no file (a stand-in for tests)
  // Either step failing gives the system's error; nothing stays open.
  static IoResult<ChildLog> create(const Path& path);
  ChildLog(ChildLog&& other) noexcept;
  ChildLog& operator=(ChildLog&& other) noexcept;
  ~ChildLog();

  intptr_t output() const { return output_; }
  intptr_t error() const { return error_; }

 private:
  void close();
  intptr_t output_ = -1;
  intptr_t error_ = -1;
};

// Starts the child with its standard output and error in `log` and this
// process's standard input, then releases its handles without waiting. The
// child inherits exactly those three handles and nothing else of this
// process (a caller's pipe stays with the caller).
IoStatus start_child_with_log(const ChildCommand& command, const ChildLog& log);
// Starts the child with this process's three standard handles (and no other
// handle), waits for it to end and gives its exit code.
IoResult<uint32_t> run_child(const ChildCommand& command);

}  // namespace vq::os
