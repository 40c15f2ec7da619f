#include "core/catalog/install_order.h"

#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "core/catalog/catalog_checks.h"
#include "core/catalog/catalog_mod_index.h"
#include "core/model/rules.h"

namespace vq {
namespace {

constexpr std::string_view kFrameworkId = "velquarra.framework";

std::string requirement_not_satisfied(std::string_view mod_id, std::string_view dependency_id,
                                      std::string_view requirement, std::string_view provided) {
  std::string message = "catalog dependency requirement is not satisfied: ";
  message.append(mod_id).append(" requires ").append(dependency_id).append(" ");
  message.append(requirement).append(", catalog provides ").append(provided);
  return message;
}

// A mod whose dependencies are being visited: the walk resumes it at `next`
// once the dependency visited last is placed.
struct Frame {
  std::string key;
  const CatalogMod* mod = nullptr;
  DependencyMap::const_iterator next;
  DependencyMap::const_iterator end;
};

class Resolution {
 public:
  Resolution(const Catalog& catalog, std::string_view runtime_build,
             std::string_view framework_version)
      : mods_(catalog), runtime_build_(runtime_build), framework_version_(framework_version) {}

  // The depth-first visit of one selected id. A recursive visit would nest one
  // call per dependency level; here the path is the explicit stack, and every
  // step runs at the moment the recursive form would run it.
  Status visit(std::string_view id) {
    VQ_TRY(enter(id));
    while (!path_.empty()) {
      Frame& frame = path_.back();
      if (frame.next == frame.end) {
        leave();
        continue;
      }
      const auto& [dependency_id, requirement] = *frame.next;
      ++frame.next;
      VQ_TRY_ASSIGN(bool visit_dependency, check_edge(*frame.mod, dependency_id, requirement));
      // `frame` may dangle after enter() grows the path.
      if (visit_dependency) VQ_TRY(enter(dependency_id));
    }
    return Ok{};
  }

  std::vector<std::string> take_order() { return std::move(order_); }

 private:
  // Steps up to the dependencies: the id rule, the done and in-progress
  // sets, the catalog entry, its latest version and its game build. Pushes a
  // frame unless the mod is already placed.
  Status enter(std::string_view id) {
    VQ_TRY(validate_id(id));
    std::string key = ascii_lowercase(id);
    if (done_.contains(key)) return Ok{};
    if (!in_progress_.insert(key).second) {
      return invalid_catalog("catalog dependency cycle includes " + std::string(id));
    }
    VQ_TRY_ASSIGN(const CatalogMod* mod, mods_.find(id));
    VQ_TRY_ASSIGN(const CatalogVersion* latest, require_latest_version(*mod));
    if (latest->target_game_build != runtime_build_) {
      return invalid_catalog(
          "catalog mod " + mod->id + " targetGameBuild " + latest->target_game_build +
          " is incompatible with runtime target game build " + std::string(runtime_build_));
    }
    path_.push_back(
        Frame{std::move(key), mod, latest->dependencies.begin(), latest->dependencies.end()});
    return Ok{};
  }

  // All dependencies visited: the mod takes its place in the order.
  void leave() {
    Frame frame = std::move(path_.back());
    path_.pop_back();
    in_progress_.erase(frame.key);
    done_.insert(std::move(frame.key));
    order_.push_back(frame.mod->id);
  }

  // The checks of one dependency edge; true when the dependency is a catalog
  // mod to visit next, false for the framework.
  Result<bool> check_edge(const CatalogMod& mod, const std::string& dependency_id,
                          const std::string& requirement) {
    if (dependency_id == kFrameworkId) {
      VQ_TRY_ASSIGN(bool met, version_satisfies_requirement(framework_version_, requirement));
      if (!met) {
        return invalid_catalog(
            requirement_not_satisfied(mod.id, dependency_id, requirement, framework_version_));
      }
      return false;
    }
    const CatalogMod* dependency = mods_.find_or_null(dependency_id);
    if (dependency == nullptr) {
      return invalid_catalog("catalog dependency is missing: " + mod.id + " requires " +
                             dependency_id + " " + requirement + ", but " + dependency_id +
                             " is not present in the catalog");
    }
    VQ_TRY_ASSIGN(const CatalogVersion* latest, require_latest_version(*dependency));
    VQ_TRY_ASSIGN(bool met, version_satisfies_requirement(latest->version, requirement));
    if (!met) {
      return invalid_catalog(
          requirement_not_satisfied(mod.id, dependency_id, requirement, latest->version));
    }
    return true;
  }

  CatalogModIndex mods_;
  std::string_view runtime_build_;
  std::string_view framework_version_;
  std::set<std::string> in_progress_;
  std::set<std::string> done_;
  std::vector<Frame> path_;
  std::vector<std::string> order_;
};

}  // namespace

Result<std::vector<std::string>> resolve_install_order(const Catalog& catalog,
                                                       std::span<const std::string> selected_ids) {
  // Callers check both blocks first; an unchecked catalog still gets their
  // errors rather than a guess at a build or a version.
  VQ_TRY(require_runtime_and_framework(catalog));
  Resolution resolution(catalog, catalog.runtime->target_game.build, catalog.framework->version);
  for (const std::string& id : selected_ids) {
    VQ_TRY(resolution.visit(id));
  }
  return resolution.take_order();
}

std::vector<std::string> collect_dependency_mods(std::span<const std::string> install_order,
                                                 std::span<const std::string> selected_ids) {
  std::set<std::string> selected;
  for (const std::string& id : selected_ids) selected.insert(ascii_lowercase(id));
  std::vector<std::string> dependencies;
  for (const std::string& id : install_order) {
    if (!selected.contains(ascii_lowercase(id))) dependencies.push_back(id);
  }
  return dependencies;
}

}  // namespace vq
