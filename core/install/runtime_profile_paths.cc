#include "core/install/runtime_profile_paths.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/install/game_layout.h"
#include "core/install/runtime_staging.h"
#include "core/model/paths.h"

namespace vq {
namespace {

// A path in the form in which Windows compares names (ASCII letters folded,
// the trailing dots and spaces it drops from a name ignored), as one text
// with "/" after every component (no component holds one). A path equals
// another or lies inside it exactly when the other's key is a prefix of its
// key.
void append_key(std::string& key, const std::vector<std::string>& components) {
  for (std::string_view component : components) {
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
      component.remove_suffix(1);
    }
    for (char c : component) {
      key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    key += '/';
  }
}

Result<std::string> root_relative_key(std::string_view relative) {
  VQ_TRY_ASSIGN(const std::vector<std::string> components, split_safe_relative_path(relative));
  std::string key;
  append_key(key, components);
  return key;
}

// True when one path equals the other or lies inside it.
bool overlap(std::string_view a, std::string_view b) {
  return a.starts_with(b) || b.starts_with(a);
}

}  // namespace

Status check_runtime_profile_paths(const RuntimeProfile& profile) {
  const RuntimeInstallLayout& layout = profile.install_layout;
  VQ_TRY_ASSIGN(const std::string executable_dir,
                root_relative_key(layout.game_executable_directory));
  VQ_TRY_ASSIGN(const std::string default_mods, root_relative_key(kDefaultModsDirectory));
  VQ_TRY_ASSIGN(const std::string profile_mods, root_relative_key(layout.mods_directory));
  VQ_TRY_ASSIGN(const std::string profile_mods_file, root_relative_key(layout.mods_file));
  std::string staging_root = executable_dir;
  append_key(staging_root, {std::string(kRuntimeStagingRootName)});

  std::vector<std::string> paths = layout.required_files;
  paths.insert(paths.end(), layout.optional_files.begin(), layout.optional_files.end());
  // The paths accepted so far by key; none of them overlaps another. In key
  // order an accepted folder around a new path is therefore the new key's
  // nearest smaller neighbour, and the accepted paths inside it (or equal to
  // it) follow it in one run: looking at the neighbours finds every overlap,
  // O(n log n) for the whole list where comparing each pair would not end
  // for a large catalog.
  std::map<std::string, size_t> accepted;
  std::string key;
  for (size_t i = 0; i < paths.size(); ++i) {
    VQ_TRY_ASSIGN(const std::vector<std::string> components, split_runtime_layout_path(paths[i]));
    key = executable_dir;
    append_key(key, components);
    if (overlap(key, default_mods) || overlap(key, profile_mods) ||
        overlap(key, profile_mods_file)) {
      return invalid_catalog("runtime profiles must not install the UE4SS Mods directory");
    }
    if (overlap(key, staging_root)) {
      return invalid_catalog("runtime profile path overlaps the runtime staging directory: " +
                             paths[i]);
    }
    const auto next = accepted.lower_bound(key);
    // The earliest overlapping path in profile order is the one reported.
    std::optional<size_t> earlier;
    for (auto it = next; it != accepted.end() && it->first.starts_with(key); ++it) {
      earlier = std::min(earlier.value_or(it->second), it->second);
    }
    if (!earlier && next != accepted.begin() && key.starts_with(std::prev(next)->first)) {
      earlier = std::prev(next)->second;
    }
    if (earlier) {
      return invalid_catalog("runtime profile paths overlap: " + paths[*earlier] + " and " +
                             paths[i]);
    }
    accepted.emplace(key, i);
  }
  return Ok{};
}

}  // namespace vq
