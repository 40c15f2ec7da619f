#include "core/install/runtime_profile_paths.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/install/game_layout.h"
#include "core/install/runtime_staging.h"
#include "core/model/paths.h"

namespace vq {
namespace {

using Components = std::vector<std::string>;

// The form in which Windows compares a name: ASCII letters folded, and the
// trailing dots and spaces it drops from a name ignored.
std::string comparison_key(std::string_view component) {
  while (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
    component.remove_suffix(1);
  }
  std::string key(component);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

Result<Components> root_relative(const Components& prefix, std::string_view relative) {
  VQ_TRY_ASSIGN(Components components, split_safe_relative_path(relative));
  Components joined;
  for (const std::string& c : prefix) joined.push_back(comparison_key(c));
  for (const std::string& c : components) joined.push_back(comparison_key(c));
  return joined;
}

// True when one path equals the other or lies inside it.
bool overlap(const Components& a, const Components& b) {
  const size_t n = std::min(a.size(), b.size());
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
}

}  // namespace

Status check_runtime_profile_paths(const RuntimeProfile& profile) {
  const RuntimeInstallLayout& layout = profile.install_layout;
  VQ_TRY_ASSIGN(const Components executable_dir,
                root_relative({}, layout.game_executable_directory));
  VQ_TRY_ASSIGN(const Components default_mods, root_relative({}, kDefaultModsDirectory));
  VQ_TRY_ASSIGN(const Components profile_mods, root_relative({}, layout.mods_directory));
  VQ_TRY_ASSIGN(const Components profile_mods_file, root_relative({}, layout.mods_file));
  VQ_TRY_ASSIGN(const Components staging_root,
                root_relative(executable_dir, kRuntimeStagingRootName));

  std::vector<std::string> paths = layout.required_files;
  paths.insert(paths.end(), layout.optional_files.begin(), layout.optional_files.end());
  std::vector<Components> seen;
  for (size_t i = 0; i < paths.size(); ++i) {
    VQ_TRY(validate_runtime_layout_path(paths[i]));
    VQ_TRY_ASSIGN(Components components, root_relative(executable_dir, paths[i]));
    if (overlap(components, default_mods) || overlap(components, profile_mods) ||
        overlap(components, profile_mods_file)) {
      return invalid_catalog("runtime profiles must not install the UE4SS Mods directory");
    }
    if (overlap(components, staging_root)) {
      return invalid_catalog("runtime profile path overlaps the runtime staging directory: " +
                             paths[i]);
    }
    for (size_t j = 0; j < seen.size(); ++j) {
      if (overlap(components, seen[j])) {
        return invalid_catalog("runtime profile paths overlap: " + paths[j] + " and " + paths[i]);
      }
    }
    seen.push_back(std::move(components));
  }
  return Ok{};
}

}  // namespace vq
