#include "cli/config_commands.h"

#include "cli/output.h"
#include "core/catalog/mod_config_values.h"
#include "core/install/staging_recovery.h"
#include "os/utf.h"

namespace vq::cli {

// The table passes this command's game root as text, so it is converted to a path here;
// run_set_mod_config receives a ready path.
Status run_mod_config(const CommandArgs& args) {
  VQ_TRY_ASSIGN(ModConfigView view,
                read_mod_config(os::path_from_utf8(args.text(0)), args.text(1)));
  print_json_pretty(write_mod_config_view_json(view));
  return Ok{};
}

// Like enable and disable, first puts back what a killed install or
// uninstall left in staging: a mod a killed replace had moved aside is
// found again.
Status run_set_mod_config(const CommandArgs& args) {
  VQ_TRY(recover_interrupted_mod_changes(args.path(0)));
  VQ_TRY_ASSIGN(ModConfigView view,
                set_mod_config(args.path(0), args.text(1), args.text(2), args.text(3)));
  print_json_pretty(write_mod_config_view_json(view));
  return Ok{};
}

}  // namespace vq::cli
