// The window commands: `gui` (also a run without arguments) starts the
// window and returns; `launcher-self-test` runs the window script's
// self-test and waits for its verdict. Both take no arguments and ignore any
// words after them.
#pragma once

#include "cli/commands.h"

namespace vq::cli {

Status run_gui(const CommandArgs& args);
Status run_launcher_self_test(const CommandArgs& args);

}  // namespace vq::cli
