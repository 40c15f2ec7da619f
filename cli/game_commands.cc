#include "cli/game_commands.h"

#include "cli/output.h"
#include "core/install/game_layout.h"
#include "core/install/mods_txt.h"
#include "core/install/staging_recovery.h"
#include "core/model/documents/runtime_profile.h"

namespace vq::cli {
namespace {

// Reads the list from disk each time, so enable and disable show what was really written.
Status print_mods_txt(const std::filesystem::path& root) {
  VQ_TRY_ASSIGN(std::vector<ModsTxtEntry> entries, read_mods_txt(root));
  print_json_pretty(write_mods_txt_entries_json(entries));
  return Ok{};
}

}  // namespace

Status run_inspect(const CommandArgs& args) {
  VQ_TRY_ASSIGN(GameLayout layout, resolve_default_game_layout(args.path(0)));
  print_json_pretty(write_game_layout_json(layout));
  return Ok{};
}

Status run_inspect_runtime(const CommandArgs& args) {
  // Loaded first because the layout is resolved from it; a bad profile fails before the game root
  // is examined.
  VQ_TRY_ASSIGN(RuntimeProfile profile, load_runtime_profile_from_file(args.path(1)));
  VQ_TRY_ASSIGN(GameLayout layout, resolve_runtime_game_layout(args.path(0), profile));
  print_json_pretty(write_game_layout_json(layout));
  return Ok{};
}

Status run_states(const CommandArgs& args) { return print_mods_txt(args.path(0)); }

// Both first put back what a killed install or uninstall left in staging,
// and print the whole list as read after the change; when that read fails,
// the change already written stays.
Status run_enable(const CommandArgs& args) {
  VQ_TRY(recover_interrupted_mod_changes(args.path(0)));
  VQ_TRY(set_installed_mod_enabled(args.path(0), args.text(1), true));
  return print_mods_txt(args.path(0));
}

Status run_disable(const CommandArgs& args) {
  VQ_TRY(recover_interrupted_mod_changes(args.path(0)));
  VQ_TRY(set_installed_mod_enabled(args.path(0), args.text(1), false));
  return print_mods_txt(args.path(0));
}

}  // namespace vq::cli
