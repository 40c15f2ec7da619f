// The guard a runtime profile's file lists pass before an install or a
// removal touches anything: every listed path must keep out of the Mods
// folders and the runtime staging root, and no listed path may repeat or
// nest inside another one.
#pragma once

#include "base/result.h"
#include "core/model/documents/runtime_profile.h"
#include "core/model/errors.h"

namespace vq {

// Checks `requiredFiles`, then `optionalFiles`, in profile order. Each path
// first passes the runtime layout rule (validate_runtime_layout_path: the
// safe-path rule and the "Mods" first component), then, with paths compared
// component by component from the game root and ASCII case-insensitively
// (as Windows compares names):
// - InvalidCatalog "runtime profiles must not install the UE4SS Mods
//   directory" when it equals, contains or lies inside the default Mods
//   folder, the profile's own `modsDirectory` or its `modsFile`;
// - InvalidCatalog "runtime profile path overlaps the runtime staging
//   directory: {}" for the staging root beside the game executable;
// - InvalidCatalog "runtime profile paths overlap: {} and {}" (earlier
//   path, this path) when it equals, contains or lies inside an earlier one.
// Otherwise one install would move a folder holding the player's mods (or
// the backups) aside and delete it with the staging leaf, or a later backup
// would land on an earlier one.
Status check_runtime_profile_paths(const RuntimeProfile& profile);

}  // namespace vq
