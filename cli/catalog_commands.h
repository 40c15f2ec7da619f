// Commands that join a catalog with a game install: its state against the
// catalog and whether the game is ready to launch.
#pragma once

#include "cli/commands.h"

namespace vq::cli {

Status run_catalog_state(const CommandArgs& args);      // game root, catalog path
Status run_catalog_state_url(const CommandArgs& args);  // game root, catalog URL (text)
Status run_launch_plan(const CommandArgs& args);        // game root, catalog path
Status run_launch_plan_url(const CommandArgs& args);    // game root, catalog URL (text)

}  // namespace vq::cli
