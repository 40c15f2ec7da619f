#include "os/child_process.h"

namespace vq::os {

namespace {

IoError unsupported() {
  return make_io_error(IoKind::Other, "this build does not start child processes");
}

}  // namespace

IoResult<ChildLog> ChildLog::create(const Path&) { return unsupported(); }

ChildLog::ChildLog(ChildLog&& other) noexcept
    : output_(std::exchange(other.output_, -1)), error_(std::exchange(other.error_, -1)) {}

ChildLog& ChildLog::operator=(ChildLog&& other) noexcept {
  output_ = std::exchange(other.output_, -1);
  error_ = std::exchange(other.error_, -1);
  return *this;
}

ChildLog::~ChildLog() = default;

void ChildLog::close() {}

IoStatus start_child_with_log(const ChildCommand&, const ChildLog&) { return unsupported(); }

IoResult<uint32_t> run_child(const ChildCommand&) { return unsupported(); }

}  // namespace vq::os
