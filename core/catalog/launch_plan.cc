/*
 * Turns an already evaluated catalog state into a launch decision: whether the game is ready to
 * start, what blocks it and what deserves a warning. plan_launch returns an error when the catalog
 * itself is unusable, then copies state into the plan and runs two collectors that append to its
 * issue and warning lists. The collectors read fields of the plan, so the copying has to come
 * first. Problems with the installation are thus data in a successful result, not errors. The
 * finished plan can then be written as JSON.
 */
#include "core/catalog/launch_plan.h"

#include <utility>

#include "core/model/record_reader.h"
#include "os/fs.h"
#include "os/utf.h"

namespace vq {
namespace {

// Needs plan.executable to be set. The paths are probed on disk during the call, while the runtime
// and framework findings are taken from state as given.
void collect_blocking_issues(const CatalogState& state, LaunchPlan& plan) {
  std::vector<std::string>& issues = plan.blocking_issues;
  if (!os::is_directory(state.game.root)) {
    issues.push_back("game root is not present: " + path_text(state.game.root));
  }
  if (!os::is_directory(state.game.win64_dir)) {
    issues.push_back("game executable directory is not present: " +
                     path_text(state.game.win64_dir));
  }
  if (!os::is_file(plan.executable)) {
    issues.push_back("game executable is not present: " + path_text(plan.executable));
  }
  for (const std::string& missing : state.runtime.missing_required_files) {
    issues.push_back("runtime is missing required file: " + missing);
  }
  const FrameworkState& framework = state.framework;
  if (!framework.target_game_build_compatible) {
    issues.emplace_back(
        "VelquarraFramework target game build is incompatible with the pinned runtime");
  }
  // One issue at most from this pair: an absent framework is not also reported as disabled. The
  // build check above is independent, so an absent framework with an incompatible build adds two
  // issues.
  if (!framework.installed) {
    issues.emplace_back("VelquarraFramework is not installed");
  } else if (!framework.enabled) {
    issues.emplace_back("VelquarraFramework is disabled in Mods/mods.txt");
  }
}

void collect_mod_findings(LaunchPlan& plan) {
  const FrameworkState& framework = plan.framework;
  if (framework.update_available) {
    plan.warnings.push_back("VelquarraFramework update available: installed " +
                            framework.installed_version.value_or("") + ", catalog " +
                            framework.catalog_version);
  }
  for (const CatalogModState& mod : plan.enabled_catalog_mods) {
    // A mod has one status, so it adds at most one entry across both lists. A status without a
    // case here neither blocks nor warns, which a new ModStatus value would inherit.
    switch (mod.status) {
      case ModStatus::IncompatibleGameBuild:
        plan.blocking_issues.push_back("enabled catalog mod targets an incompatible game build: " +
                                       mod.id);
        break;
      case ModStatus::MissingDependency:
        plan.blocking_issues.push_back(
            "enabled catalog mod has a missing or unsatisfied dependency: " + mod.id);
        break;
      case ModStatus::UpdateAvailable:
        plan.warnings.push_back("catalog mod update available: " + mod.id + " installed " +
                                mod.installed_version.value_or("") + ", catalog " +
                                mod.catalog_version.value_or(""));
        break;
      default:
        break;
    }
  }
  for (const UnknownInstalledMod& mod : plan.enabled_unknown_mods) {
    plan.warnings.push_back("enabled installed mod is outside the catalog: " + mod.folder);
  }
  for (const InvalidInstalledMod& mod : plan.invalid_installed_mods) {
    plan.warnings.push_back("invalid installed mod manifest: " + mod.folder + ": " + mod.error);
  }
}

}  // namespace

// The catalog serves just for the two checks at the top; the plan's contents come from state.
Result<LaunchPlan> plan_launch(const CatalogState& state, const Catalog& catalog) {
  VQ_TRY(validate_catalog(catalog));
  if (!catalog.runtime) {
    return invalid_catalog("catalog does not contain a pinned runtime profile");
  }
  LaunchPlan plan;
  plan.catalog_schema = state.catalog_schema;
  plan.catalog_generated_at = state.catalog_generated_at;
  plan.game = state.game;
  plan.executable = state.game.win64_dir / std::string(kGameExecutableName);
  plan.runtime = state.runtime;
  plan.framework = state.framework;
  for (const CatalogModState& mod : state.mods) {
    if (mod.enabled) plan.enabled_catalog_mods.push_back(mod);
  }
  for (const UnknownInstalledMod& mod : state.unknown_installed_mods) {
    if (mod.enabled) plan.enabled_unknown_mods.push_back(mod);
  }
  // Copied whole, unlike the two lists above, which keep enabled mods alone.
  plan.invalid_installed_mods = state.invalid_installed_mods;

  // Every check runs; the framework and path issues come before those of
  // the mods, and the mods keep catalog order in both lists.
  collect_blocking_issues(state, plan);
  collect_mod_findings(plan);
  // Has to follow both collectors, as either can add a blocking issue. Warnings do not count: one
  // pending update and no issues still gives ready = true.
  plan.ready = plan.blocking_issues.empty();
  return plan;
}

// Writes ready as stored, without deriving it again from the issues.
JsonValue write_launch_plan_json(const LaunchPlan& plan) {
  JsonValue json = JsonValue::object();
  json.set("schema", plan.schema);
  json.set("catalogSchema", plan.catalog_schema);
  json.set("catalogGeneratedAt", plan.catalog_generated_at);
  json.set("game", write_game_layout_json(plan.game));
  json.set("executable", os::path_to_utf8(plan.executable));
  json.set("ready", plan.ready);
  json.set("blockingIssues", list(text()).write(plan.blocking_issues));
  json.set("warnings", list(text()).write(plan.warnings));
  json.set("runtime", write_runtime_state_json(plan.runtime));
  json.set("framework", write_framework_state_json(plan.framework));
  json.set("enabledCatalogMods", write_catalog_mod_states_json(plan.enabled_catalog_mods));
  json.set("enabledUnknownMods", write_unknown_installed_mods_json(plan.enabled_unknown_mods));
  json.set("invalidInstalledMods", write_invalid_installed_mods_json(plan.invalid_installed_mods));
  return json;
}

}  // namespace vq
