// Commands that change a game install with a package or remove what was
// installed: mod packages, the framework and the UE4SS runtime.
#pragma once

#include "cli/commands.h"

namespace vq::cli {

Status run_install_local(const CommandArgs& args);      // game root, package path; --sha256
Status run_install_framework(const CommandArgs& args);  // game root, framework package; --sha256
// game root, runtime profile path, runtime package; --sha256
Status run_install_runtime(const CommandArgs& args);
Status run_uninstall(const CommandArgs& args);  // game root, mod folder (texts)
// game root, catalog URL (texts)
Status run_uninstall_runtime_framework_url(const CommandArgs& args);

// InvalidCatalog "catalog is missing runtime metadata".
ManagerError make_missing_runtime_metadata_error();

}  // namespace vq::cli
