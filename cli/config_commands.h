// Commands that read and set a mod's configuration values.
#pragma once

#include "cli/commands.h"

namespace vq::cli {

Status run_mod_config(const CommandArgs& args);  // game root, mod folder (texts)
// game root (path), mod folder, setting id, setting value (texts)
Status run_set_mod_config(const CommandArgs& args);

}  // namespace vq::cli
