#include "gui/launcher.h"

#include <string>
#include <utility>
#include <vector>

#include "core/model/error_report.h"
#include "os/console.h"
#include "os/message_box.h"
#include "os/process.h"

namespace vq::gui {

namespace {

using os::Path;

constexpr std::string_view kScriptFileName = "VelquarraModManager.embedded.ps1";
constexpr std::string_view kMessageBoxTitle = "Velquarra Mod Manager";

class NativeLauncherSystem final : public LauncherSystem {
 public:
  os::IoResult<Path> executable_path() override { return os::current_executable_path(); }
  std::optional<Path> env_path(std::string_view name) override { return os::env_path(name); }
  Path temp_dir() override { return os::temp_dir(); }
  os::IoResult<Path> current_dir() override { return os::current_dir(); }
  os::IoResult<Path> system_dir() override { return os::system_dir(); }
  int64_t unix_time_seconds() override { return os::unix_time_seconds(); }
  unsigned console_process_count() override { return os::console_process_count(); }
  void hide_console_window() override { os::hide_console_window(); }
  void show_message_box(std::string_view title, std::string_view text) override {
    os::show_error_message_box(title, text);
  }
  os::IoResult<os::ChildLog> create_child_log(const Path& path) override {
    return os::ChildLog::create(path);
  }
  os::IoStatus start_child_with_log(const os::ChildCommand& command,
                                    const os::ChildLog& log) override {
    return os::start_child_with_log(command, log);
  }
  os::IoResult<uint32_t> run_child(const os::ChildCommand& command) override {
    return os::run_child(command);
  }
};

Path::string_type native(std::string_view ascii) { return Path(ascii).native(); }

// "vqmodmanager" in LOCALAPPDATA when the variable is set, even to an empty
// value (then the folder is relative to the current folder), else in the
// temporary folder.
Path per_user_folder(LauncherSystem& system) {
  std::optional<Path> base = system.env_path("LOCALAPPDATA");
  if (!base) base = system.temp_dir();
  return *base / "vqmodmanager";
}

Status create_folder(const Path& folder) {
  auto created = os::create_dir_all(folder);
  if (!created.ok()) return io_error(folder, std::move(created).error());
  return Ok{};
}

// The file on disk is always the running executable's text: it is written
// when it cannot be read (for whatever reason) or differs in any byte, and
// left alone otherwise. The new text replaces the file whole, so a window
// starting at the same moment never reads half of it.
Status write_script(const Path& script, std::string_view text) {
  auto current = os::read_file(script);
  if (current.ok() && *current == text) return Ok{};
  auto written = os::write_file_replacing(script, text);
  if (!written.ok()) return io_error(script, std::move(written).error());
  return Ok{};
}

// Windows PowerShell from the system folder: the usual program search would
// look in the executable's own folder and the current folder first, where a
// stray "powershell.exe" (a Downloads folder) would run instead. An override
// is the user's own choice and is used as it is, searched the usual way.
os::IoResult<std::pair<Path, bool>> powershell_program(LauncherSystem& system) {
  if (std::optional<Path> chosen = system.env_path("VQMODMANAGER_LAUNCHER_POWERSHELL")) {
    return std::pair<Path, bool>(std::move(*chosen), true);
  }
  VQ_TRY_ASSIGN(Path system_folder, system.system_dir());
  return std::pair<Path, bool>(system_folder / "WindowsPowerShell" / "v1.0" / "powershell.exe",
                               false);
}

}  // namespace

LauncherSystem& native_launcher_system() {
  static NativeLauncherSystem system;
  return system;
}

bool hide_console_window(LauncherSystem& system) {
  if (system.console_process_count() != 1) return false;
  system.hide_console_window();
  return true;
}

Status launch_gui(LauncherMode mode, std::string_view script_text, std::string_view manager_version,
                  LauncherSystem& system) {
  auto exe_found = system.executable_path();
  if (!exe_found.ok()) return io_error("vqmodmanager.exe", std::move(exe_found).error());
  const Path exe = std::move(exe_found).value();
  Path package_dir = exe.parent_path();
  if (package_dir.empty()) package_dir = ".";

  const Path runtime_dir = per_user_folder(system) / "runtime";
  VQ_TRY(create_folder(runtime_dir));
  const Path script = runtime_dir / kScriptFileName;
  VQ_TRY(write_script(script, script_text));

  const Path support_dir = per_user_folder(system) / "support";
  VQ_TRY(create_folder(support_dir));
  int64_t seconds = system.unix_time_seconds();
  if (seconds < 0) seconds = 0;
  const Path log_path = support_dir / ("launcher-bootstrap-" + std::to_string(seconds) + ".log");

  // Everything below is part of starting the child: its failures name the
  // script, as a failed start does.
  auto start_failure = [&](os::IoError error) { return io_error(script, std::move(error)); };

  os::ChildCommand command;
  auto program = powershell_program(system);
  if (!program.ok()) return start_failure(std::move(program).error());
  command.program = std::move(program->first);
  command.search_program = program->second;

  // The child starts in the package folder, so a script path relative to
  // this process's current folder (an empty LOCALAPPDATA) would name no
  // file there.
  Path script_argument = script;
  if (!script_argument.is_absolute()) {
    auto current = system.current_dir();
    if (!current.ok()) return start_failure(std::move(current).error());
    script_argument = *current / script_argument;
  }
  command.arguments = {
      native("-NoProfile"),      native("-ExecutionPolicy"), native("Bypass"),      native("-STA"),
      native("-File"),           script_argument.native(),   native("-ManagerExe"), exe.native(),
      native("-ManagerVersion"), native(manager_version)};
  if (mode == LauncherMode::SelfTest) command.arguments.push_back(native("-SelfTest"));
  command.working_dir = package_dir;
  command.environment = {{"VQMODMANAGER_EXE", exe}, {"VQMODMANAGER_PACKAGE_DIR", package_dir}};
  command.creation_flags = os::kCreateNoWindow;

  if (mode == LauncherMode::Gui) {
    auto log = system.create_child_log(log_path);
    if (!log.ok()) return io_error(log_path, std::move(log).error());
    auto started = system.start_child_with_log(command, *log);
    if (!started.ok()) return start_failure(std::move(started).error());
    return Ok{};
  }

  auto exit_code = system.run_child(command);
  if (!exit_code.ok()) return start_failure(std::move(exit_code).error());
  if (*exit_code == 0) return Ok{};
  return invalid_argument("launcher self-test failed with exit code " +
                          std::to_string(static_cast<int32_t>(*exit_code)));
}

Status run_launcher(LauncherMode mode, std::string_view script_text,
                    std::string_view manager_version, LauncherSystem& system) {
  const bool hidden = mode == LauncherMode::Gui && hide_console_window(system);
  Status launched = launch_gui(mode, script_text, manager_version, system);
  if (!launched.ok() && hidden) {
    const ErrorReport report = build_error_report(launched.error());
    system.show_message_box(kMessageBoxTitle, report.message + "\n\n" + report.hint);
  }
  return launched;
}

}  // namespace vq::gui
