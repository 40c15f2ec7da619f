// The command summary printed by the help words and after an unknown command.
#pragma once

#include <string_view>

namespace vq::cli {

// The whole help text: one line per command, each ending in LF.
std::string_view help_text();

}  // namespace vq::cli
