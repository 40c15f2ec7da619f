// The rule every mod folder name passes before it is used under `Mods`: the
// name must stay one plain path component on every platform and must be
// readable back from a `mods.txt` entry line.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "core/model/errors.h"

namespace vq {

// Fails with UnsafePackagePath carrying the name as given when it is blank,
// begins with "#" or with white space, ends in white space, is ".", "..",
// holds "/", "\", ":" or a control character, ends in ".", or is a reserved
// Windows device name.
Status validate_mod_folder_name(std::string_view name);

// `mods_dir` with the checked folder name appended as one literal component.
Result<std::filesystem::path> mod_folder_path(const std::filesystem::path& mods_dir,
                                              std::string_view folder);

}  // namespace vq
