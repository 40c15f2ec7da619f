// Commands that inspect a game install or change its mods list.
#pragma once

#include "cli/commands.h"

namespace vq::cli {

Status run_inspect(const CommandArgs& args);          // game root
Status run_inspect_runtime(const CommandArgs& args);  // game root, runtime profile path
Status run_states(const CommandArgs& args);           // game root
Status run_enable(const CommandArgs& args);           // game root, mod folder
Status run_disable(const CommandArgs& args);          // game root, mod folder

}  // namespace vq::cli
