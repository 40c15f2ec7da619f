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

// `relative`'s components after `prefix` (already in comparison form), each
// in comparison form.
Components root_relative(const Components& prefix, const Components& relative) {
  Components joined = prefix;
  joined.reserve(prefix.size() + relative.size());
  for (const std::string& c : relative) joined.push_back(comparison_key(c));
  return joined;
}

Result<Components> root_relative(std::string_view relative) {
  VQ_TRY_ASSIGN(const Components components, split_safe_relative_path(relative));
  return root_relative({}, components);
}

// True when one path equals the other or lies inside it.
bool overlap(const Components& a, const Components& b) {
  const size_t n = std::min(a.size(), b.size());
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
}

// A path as one text with "/" after every component (no component holds
// one): a path equals another or lies inside it exactly when the other's
// key is a prefix of its key.
std::string path_key(const Components& components) {
  std::string key;
  for (const std::string& c : components) {
    key += comparison_key(c);
    key += '/';
  }
  return key;
}

}  // namespace

Status check_runtime_profile_paths(const RuntimeProfile& profile) {
  const RuntimeInstallLayout& layout = profile.install_layout;
  VQ_TRY_ASSIGN(const Components executable_dir, root_relative(layout.game_executable_directory));
  VQ_TRY_ASSIGN(const Components default_mods, root_relative(kDefaultModsDirectory));
  VQ_TRY_ASSIGN(const Components profile_mods, root_relative(layout.mods_directory));
  VQ_TRY_ASSIGN(const Components profile_mods_file, root_relative(layout.mods_file));
  const Components staging_root =
      root_relative(executable_dir, {std::string(kRuntimeStagingRootName)});

  std::vector<std::string> paths = layout.required_files;
  paths.insert(paths.end(), layout.optional_files.begin(), layout.optional_files.end());
  // The paths accepted so far by key; none of them overlaps another. In key
  // order an accepted folder around a new path is therefore the new key's
  // nearest smaller neighbour, and the accepted paths inside it (or equal to
  // it) follow it in one run: looking at the neighbours finds every overlap,
  // O(n log n) for the whole list where comparing each pair would not end
  // for a large catalog.
  std::map<std::string, size_t> accepted;
  for (size_t i = 0; i < paths.size(); ++i) {
    VQ_TRY_ASSIGN(const Components relative, split_runtime_layout_path(paths[i]));
    const Components components = root_relative(executable_dir, relative);
    if (overlap(components, default_mods) || overlap(components, profile_mods) ||
        overlap(components, profile_mods_file)) {
      return invalid_catalog("runtime profiles must not install the UE4SS Mods directory");
    }
    if (overlap(components, staging_root)) {
      return invalid_catalog("runtime profile path overlaps the runtime staging directory: " +
                             paths[i]);
    }
    // Every path starts with the executable folder: the key leaves it out.
    std::string key = path_key(relative);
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
    accepted.emplace(std::move(key), i);
  }
  return Ok{};
}

}  // namespace vq
