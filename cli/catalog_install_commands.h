// Commands that install or repair a game install from a catalog: from a
// catalog file with an artifact cache as it is, or from a catalog URL after
// the cache has been filled.
#pragma once

#include "cli/commands.h"

namespace vq::cli {

// game root, catalog path, artifact cache; mod ids
Status run_install_catalog(const CommandArgs& args);
// game root, catalog URL, download cache; mod ids
Status run_install_catalog_from_url(const CommandArgs& args);
// game root, catalog path, artifact cache; mod ids
Status run_repair_catalog(const CommandArgs& args);
// game root, catalog URL, download cache; mod ids
Status run_repair_catalog_from_url(const CommandArgs& args);

}  // namespace vq::cli
