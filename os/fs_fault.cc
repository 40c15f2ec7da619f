/*
 * Keeps one process-wide hook that can make file-system calls fail on demand. set_fault_hook swaps
 * the hook, and check_fault passes it the operation and its paths before the system call is made.
 * An error it returns is reported in place of the call; no value lets the call go ahead.
 */
#include "os/fs_fault.h"

#include <atomic>

namespace vq::os {

namespace {
std::atomic<FaultHook*> g_hook{nullptr};
}  // namespace

const char* fs_op_name(FsOp op) {
  switch (op) {
    case FsOp::Stat:
      return "Stat";
    case FsOp::ReadFile:
      return "ReadFile";
    case FsOp::WriteFile:
      return "WriteFile";
    case FsOp::CreateDir:
      return "CreateDir";
    case FsOp::ListDir:
      return "ListDir";
    case FsOp::Rename:
      return "Rename";
    case FsOp::Copy:
      return "Copy";
    case FsOp::RemoveFile:
      return "RemoveFile";
    case FsOp::RemoveDir:
      return "RemoveDir";
    case FsOp::Open:
      return "Open";
    case FsOp::Write:
      return "Write";
  }
  return "Unknown";
}

// Returns the hook that was installed before, so that a caller can put it back; null turns the
// checks off.
FaultHook* set_fault_hook(FaultHook* hook) { return g_hook.exchange(hook); }

namespace detail {

std::optional<IoError> check_fault(FsOp op, const Path& path, const Path& to) {
  FaultHook* hook = g_hook.load();
  if (hook == nullptr) return std::nullopt;
  return hook->before(op, path, to);
}

}  // namespace detail
}  // namespace vq::os
