// Launch readiness: whether the game can be started with what is installed,
// and why not. Built from a catalog state and the catalog it came from; the
// only thing it looks at on disk is whether the game root, the executable
// folder and the executable exist.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/catalog/catalog_state.h"
#include "core/install/game_layout.h"
#include "core/model/documents/catalog.h"
#include "core/model/errors.h"
#include "core/model/json_value.h"

namespace vq {

inline constexpr std::string_view kLaunchReadinessSchema = "vqmodmanager.launch-readiness.v1";
inline constexpr std::string_view kGameExecutableName = "Quendrix-Win64-Shipping.exe";

struct LaunchPlan {
  std::string schema{kLaunchReadinessSchema};
  std::string catalog_schema;
  std::string catalog_generated_at;
  GameLayout game;
  std::filesystem::path executable;
  bool ready = false;  // no blocking issue
  std::vector<std::string> blocking_issues;
  std::vector<std::string> warnings;
  RuntimeState runtime;
  FrameworkState framework;
  std::vector<CatalogModState> enabled_catalog_mods;        // catalog order
  std::vector<UnknownInstalledMod> enabled_unknown_mods;    // the state's order
  std::vector<InvalidInstalledMod> invalid_installed_mods;  // all of them
};

// The plan for `state`, which was computed from `catalog` (validated again
// here). Every problem of the install is a blocking issue or a warning,
// never an error.
Result<LaunchPlan> plan_launch(const CatalogState& state, const Catalog& catalog);

// Every key always present.
JsonValue write_launch_plan_json(const LaunchPlan& plan);

}  // namespace vq
