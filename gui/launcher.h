// The window launcher: writes the embedded window script into the per-user
// folder and starts PowerShell on it, either as the desktop window (the
// launcher returns at once) or in the script's self-test mode (it waits for
// the script's verdict).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "core/model/errors.h"
#include "os/child_process.h"
#include "os/fs.h"

namespace vq::gui {

enum class LauncherMode { Gui, SelfTest };

// Everything the launcher asks of the system besides the file calls, so that
// its steps run, and are tested, the same on every build. The OS layer is
// the real one (native_launcher_system); tests put a stand-in in its place.
class LauncherSystem {
 public:
  virtual ~LauncherSystem() = default;
  virtual os::IoResult<os::Path> executable_path() = 0;
  // None when the variable is unset; an empty value is an empty path.
  virtual std::optional<os::Path> env_path(std::string_view name) = 0;
  virtual os::Path temp_dir() = 0;
  virtual os::IoResult<os::Path> current_dir() = 0;
  virtual os::IoResult<os::Path> system_dir() = 0;
  virtual int64_t unix_time_seconds() = 0;
  virtual unsigned console_process_count() = 0;
  virtual void hide_console_window() = 0;
  virtual void show_message_box(std::string_view title, std::string_view text) = 0;
  virtual os::IoResult<os::ChildLog> create_child_log(const os::Path& path) = 0;
  virtual os::IoStatus start_child_with_log(const os::ChildCommand& command,
                                            const os::ChildLog& log) = 0;
  virtual os::IoResult<uint32_t> run_child(const os::ChildCommand& command) = 0;
};

LauncherSystem& native_launcher_system();

// Hides the console window, but only when this process is the console's
// only one: a console made for this run (a double-click). The console of a
// shell the user typed the command in stays, or it would stay hidden after
// the launcher has ended. Returns whether it hid the console.
bool hide_console_window(LauncherSystem& system);

// Writes `script_text` as the window script (only when the file on disk
// differs) and starts PowerShell on it with the executable's path and
// `manager_version`. Prints nothing itself; in SelfTest mode the script's
// own output reaches this process's standard streams.
Status launch_gui(LauncherMode mode, std::string_view script_text, std::string_view manager_version,
                  LauncherSystem& system);

// What the window commands run: in Gui mode hide_console_window, then
// launch_gui. A start that fails after the console was hidden would report
// to a console nobody sees, which closes with the process; its message and
// hint are then also shown in a message box titled "Velquarra Mod Manager".
// The error is returned either way, for the usual report and exit status.
Status run_launcher(LauncherMode mode, std::string_view script_text,
                    std::string_view manager_version, LauncherSystem& system);

}  // namespace vq::gui
