// Test helper: makes the N-th call of one file-system operation fail (and
// nothing else), for as long as the object lives.
#pragma once

#include <functional>
#include <optional>

#include "os/crash.h"
#include "os/fs.h"

namespace vq::testing {

class FailNth : public os::FaultHook {
 public:
  // Fails call number `nth` (1 = the first) of `op` with `error`; with
  // `only` set, only calls whose first path satisfies it are counted.
  FailNth(os::FsOp op, int nth,
          os::IoError error = os::make_io_error(os::IoKind::Other, "injected failure"),
          std::function<bool(const os::Path&)> only = nullptr)
      : op_(op), nth_(nth), error_(std::move(error)), only_(std::move(only)) {
    previous_ = os::set_fault_hook(this);
  }
  FailNth(const FailNth&) = delete;
  FailNth& operator=(const FailNth&) = delete;
  ~FailNth() override { os::set_fault_hook(previous_); }

  std::optional<os::IoError> before(os::FsOp op, const os::Path& path,
                                    const os::Path& /*to*/) override {
    if (op != op_) return std::nullopt;
    if (only_ && !only_(path)) return std::nullopt;
    ++calls_;
    if (calls_ == nth_) {
      failed_path_ = path;
      return error_;
    }
    return std::nullopt;
  }

  // How many calls of the operation were counted so far.
  int calls() const { return calls_; }
  // The path of the call that was made to fail, if it happened.
  const std::optional<os::Path>& failed_path() const { return failed_path_; }

 private:
  os::FsOp op_;
  int nth_;
  os::IoError error_;
  std::function<bool(const os::Path&)> only_;
  os::FaultHook* previous_ = nullptr;
  int calls_ = 0;
  std::optional<os::Path> failed_path_;
};

// Test helper: runs `action` once, just before the first call of `op` whose
// first path satisfies `when` (the call itself then goes ahead), for as long
// as the object lives: another program acting at that moment. The action
// must not call the OS layer.
class RunOnceBefore : public os::FaultHook {
 public:
  RunOnceBefore(os::FsOp op, std::function<bool(const os::Path&)> when,
                std::function<void()> action)
      : op_(op), when_(std::move(when)), action_(std::move(action)) {
    previous_ = os::set_fault_hook(this);
  }
  RunOnceBefore(const RunOnceBefore&) = delete;
  RunOnceBefore& operator=(const RunOnceBefore&) = delete;
  ~RunOnceBefore() override { os::set_fault_hook(previous_); }

  std::optional<os::IoError> before(os::FsOp op, const os::Path& path,
                                    const os::Path& /*to*/) override {
    if (!ran_ && op == op_ && when_(path)) {
      ran_ = true;
      action_();
    }
    return std::nullopt;
  }
  bool ran() const { return ran_; }

 private:
  os::FsOp op_;
  std::function<bool(const os::Path&)> when_;
  std::function<void()> action_;
  os::FaultHook* previous_ = nullptr;
  bool ran_ = false;
};

// Test helper: ends the process with `status` at the N-th file-system call
// (1 = the first; 0 never does, and only counts), as a kill at that moment
// would: for death tests, whose child process it ends.
class ExitAtCall : public os::FaultHook {
 public:
  explicit ExitAtCall(int nth, int status = 42) : nth_(nth), status_(status) {
    previous_ = os::set_fault_hook(this);
  }
  ExitAtCall(const ExitAtCall&) = delete;
  ExitAtCall& operator=(const ExitAtCall&) = delete;
  ~ExitAtCall() override { os::set_fault_hook(previous_); }

  std::optional<os::IoError> before(os::FsOp, const os::Path&, const os::Path&) override {
    if (++calls_ == nth_) os::exit_now(status_);
    return std::nullopt;
  }
  int calls() const { return calls_; }

 private:
  int nth_;
  int status_;
  int calls_ = 0;
  os::FaultHook* previous_ = nullptr;
};

}  // namespace vq::testing
