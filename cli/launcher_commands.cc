#include "cli/launcher_commands.h"

#include "cli/version.h"
#include "gui/embedded_script.h"
#include "gui/launcher.h"
#include "os/child_process.h"

namespace vq::cli {

namespace {

// The window runs on Windows PowerShell; other builds say so instead of
// writing the script and failing to start it.
Status launch(gui::LauncherMode mode) {
  if constexpr (!os::kChildProcesses) {
    return invalid_argument("the window launcher is not available in this build");
  }
  return gui::run_launcher(mode, gui::embedded_window_script(), kManagerVersion,
                           gui::native_launcher_system());
}

}  // namespace

Status run_gui(const CommandArgs&) { return launch(gui::LauncherMode::Gui); }

Status run_launcher_self_test(const CommandArgs&) { return launch(gui::LauncherMode::SelfTest); }

}  // namespace vq::cli
