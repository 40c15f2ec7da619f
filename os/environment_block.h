// Windows only, internal to the OS layer: the environment block a child
// process is started with.
#pragma once

#ifdef _WIN32

#include <string>
#include <utility>
#include <vector>

#include "os/fs.h"

namespace vq::os {

// `current` (a block as GetEnvironmentStringsW gives it: "name=value" texts
// each ending in a null, closed by one more) with `variables` added, each
// replacing any entry of the same name in whatever letter case. The result
// is a block of the same form, sorted by name (ordinal, ignoring case) as
// the system keeps its own, so an added variable sits at its place and not
// at the end. InvalidData when a name is not valid UTF-8.
IoResult<std::wstring> environment_block_with(
    const wchar_t* current, const std::vector<std::pair<std::string, Path>>& variables);

}  // namespace vq::os

#endif
