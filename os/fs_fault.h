// Internal to the file-system layer: asks the installed FaultHook, if any,
// whether the call about to be made should fail.
#pragma once

#include <optional>

#include "os/fs.h"

namespace vq::os::detail {

std::optional<IoError> check_fault(FsOp op, const Path& path, const Path& to = Path());

}  // namespace vq::os::detail
