// Recovery of the mod changes of runs that were killed: a replace stopped
// between moving the old folder aside and moving the new one in, or an
// uninstall stopped between moving the folder out and rewriting mods.txt,
// leaves the player's folder only in that run's staging leaf. Every command
// that changes Mods or mods.txt recovers first, so that a killed run never
// costs a mod or its settings.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "core/install/game_layout.h"
#include "core/model/errors.h"

namespace vq {

// Under the lock on the game's Mods folder, looks at every leaf of the mod
// staging root whose run is gone (its leaf lock is free):
//  - a folder the leaf's "backup" holds goes back to Mods/<name> when that
//    place is empty: the replace had not got through; when a mod (a folder
//    with a manifest.json) is there, the replace had got through; when
//    anything else is there, the leaf stays;
//  - a folder its "removed" holds goes back the same way, but only while
//    mods.txt still names it: once the list was rewritten, the uninstall
//    had done its work and only the deletion was left;
//  - what is left of the leaf is then deleted.
// Leaves of live runs, a leaf whose "backup" or "removed" holds anything
// but one folder (earlier versions moved the mod folder itself there),
// anything that is not named like a leaf, a staging root that is a link,
// and the runtime staging root are left alone. A
// folder that cannot be moved back fails with `Io` and its leaf stays;
// a dead leaf that cannot be deleted is left for the next run. A staging
// root or leaf that another run deletes while it is looked at is one that
// is gone: a command beside an uninstall never fails for it.
Status recover_interrupted_mod_changes(const std::filesystem::path& game_root);
// The same in the Mods folder and with the list of `layout` (a runtime
// profile may place them elsewhere).
Status recover_interrupted_mod_changes(const GameLayout& layout);

}  // namespace vq
