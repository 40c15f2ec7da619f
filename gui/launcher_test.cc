/*
 * Runs launch_gui, hide_console_window and run_launcher against a fake system that gives preset
 * answers and records child starts, so no PowerShell process is made. Folders and the script file
 * are still written for real, beneath a temporary root. A test sets the fake's answers first,
 * calls the launcher, then compares the recorded command, log path, console state and message
 * boxes, or the bytes on disk. The last test stands apart and compares the embedded script with
 * its source file.
 */
#include "gui/launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/embedded_script.h"
#include "os/fs.h"
#include "tests/support/fault_hook.h"
#include "tests/support/temp_dir.h"

namespace vq::gui {
namespace {

using os::Path;
using testing::FailNth;
using testing::TempDir;

// The rewrite test changes the character at index 2, so that one must not already be a capital W.
constexpr std::string_view kScriptText = "# window\r\nWrite-Output 'hi'\r\n";

// Path text is wide on Windows and narrow elsewhere. Going through Path gives the expected words
// the same type as the launcher's arguments.
Path::string_type native(std::string_view text) { return Path(text).native(); }

// The system as the launcher sees it, with every answer set by the test and
// every child start recorded instead of made.
class FakeSystem : public LauncherSystem {
 public:
  // Only names paths and creates nothing. The space in "Game Tools" shows that a folder with a
  // space reaches the child as one argument and one working folder.
  explicit FakeSystem(const TempDir& root)
      : exe(root / "Game Tools" / "vqmodmanager.exe"),
        temp(root / "temp"),
        current(root / "cwd"),
        system_folder(root / "System32") {}

  os::IoResult<Path> executable_path() override {
    if (exe_error) return *exe_error;
    return exe;
  }
  std::optional<Path> env_path(std::string_view name) override {
    auto found = env.find(std::string(name));
    // A missing key means unset, while a key with an empty path is returned as that empty path.
    // The launcher treats the two differently: unset LOCALAPPDATA falls back to the temporary
    // folder, empty does not.
    if (found == env.end()) return std::nullopt;
    return found->second;
  }
  Path temp_dir() override { return temp; }
  os::IoResult<Path> current_dir() override { return current; }
  os::IoResult<Path> system_dir() override {
    if (system_dir_error) return *system_dir_error;
    return system_folder;
  }
  int64_t unix_time_seconds() override { return clock; }
  unsigned console_process_count() override { return console_processes; }
  void hide_console_window() override { hidden = true; }
  void show_message_box(std::string_view title, std::string_view text) override {
    boxes.push_back({std::string(title), std::string(text)});
  }
  os::IoResult<os::ChildLog> create_child_log(const Path& path) override {
    // Recorded before the error is looked at, so log_path tells that a log was asked for, not that
    // one was made.
    log_path = path;
    if (log_error) return *log_error;
    return os::ChildLog();
  }
  os::IoStatus start_child_with_log(const os::ChildCommand& command, const os::ChildLog&) override {
    // Recorded before the error is returned, so a start that fails still counts as one attempt in
    // `started`.
    started.push_back(command);
    if (start_error) return *start_error;
    return Ok{};
  }
  os::IoResult<uint32_t> run_child(const os::ChildCommand& command) override {
    // Shares `started` with the window route. Tests can therefore check the command the same way
    // in both modes.
    started.push_back(command);
    if (start_error) return *start_error;
    return exit_code;
  }

  Path exe, temp, current, system_folder;
  // Empty by default, which puts the per-user folder beneath `temp` until a test sets
  // LOCALAPPDATA.
  std::map<std::string, Path> env;
  // A fixed time makes the log's file name predictable: launcher-bootstrap-1700000000.log.
  int64_t clock = 1700000000;
  unsigned console_processes = 1;
  uint32_t exit_code = 0;
  // While one of these is empty, the matching call succeeds. start_error serves both ways of
  // starting a child.
  std::optional<os::IoError> exe_error, system_dir_error, log_error, start_error;

  bool hidden = false;
  std::vector<std::pair<std::string, std::string>> boxes;  // title, text
  std::optional<Path> log_path;
  std::vector<os::ChildCommand> started;
};

// The kind matters as well as the text: Other leads to the general I/O hint in the message box
// test, where NotFound leads to the missing path hint.
os::IoError injected() { return os::make_io_error(os::IoKind::Other, "injected"); }

// Gives an empty path for a success or another kind of error, so a comparison fails instead of
// crashing. The result can refer into `status`, which must outlive it.
const Path& io_path(const Status& status) {
  static const Path none;
  if (status.ok() || !status.error().is<err::Io>()) return none;
  return status.error().as<err::Io>()->path;
}

// A failed read becomes its error text in angle brackets, so a failed comparison prints the
// reason.
std::string read(const Path& path) {
  auto text = os::read_file(path);
  return text.ok() ? *text : "<" + os::io_error_text(text.error()) + ">";
}

// The order is part of the check. PowerShell passes whatever follows the -File path to the script,
// so its own switches come before it and the manager's after it. Other tests rely on the script
// being at index 5 and the executable at index 7.
std::vector<Path::string_type> expected_arguments(const Path& script, const Path& exe,
                                                  bool self_test) {
  std::vector<Path::string_type> words = {native("-NoProfile"),      native("-ExecutionPolicy"),
                                          native("Bypass"),          native("-STA"),
                                          native("-File"),           script.native(),
                                          native("-ManagerExe"),     exe.native(),
                                          native("-ManagerVersion"), native("0.1.24")};
  if (self_test) words.push_back(native("-SelfTest"));
  return words;
}

// Makes the test process's current folder `folder` for as long as it lives.
class CurrentFolder {
 public:
  // The old folder is saved before the change, for the destructor to restore. The current folder
  // belongs to the whole process, so tests running in parallel threads would disturb each other.
  explicit CurrentFolder(const Path& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~CurrentFolder() { std::filesystem::current_path(saved_); }

 private:
  Path saved_;
};

TEST(LauncherTest, StartsPowerShellOnTheWrittenScriptInBothModes) {
  for (LauncherMode mode : {LauncherMode::Gui, LauncherMode::SelfTest}) {
    TempDir root;
    FakeSystem system(root);
    // The folder name has spaces on purpose, and the script path must still arrive as a single
    // argument.
    system.env["LOCALAPPDATA"] = root / "Local App Data";
    auto launched = launch_gui(mode, kScriptText, "0.1.24", system);
    ASSERT_TRUE(launched.ok()) << format_manager_error(launched.error());

    const Path user = root / "Local App Data" / "vqmodmanager";
    const Path script = user / "runtime" / "VelquarraModManager.embedded.ps1";
    EXPECT_EQ(read(script), kScriptText);
    ASSERT_EQ(system.started.size(), 1u);
    const os::ChildCommand& child = system.started[0];
    // Windows PowerShell from the system folder, never by a search that
    // would look beside the executable first.
    EXPECT_EQ(child.program,
              system.system_folder / "WindowsPowerShell" / "v1.0" / "powershell.exe");
    EXPECT_FALSE(child.search_program);
    EXPECT_EQ(child.arguments,
              expected_arguments(script, system.exe, mode == LauncherMode::SelfTest));
    EXPECT_EQ(child.working_dir, root / "Game Tools");
    using Env = std::vector<std::pair<std::string, Path>>;
    EXPECT_EQ(child.environment, (Env{{"VQMODMANAGER_EXE", system.exe},
                                      {"VQMODMANAGER_PACKAGE_DIR", root / "Game Tools"}}));
    // Written as a number, so that a wrong value in os::kCreateNoWindow would show here.
    EXPECT_EQ(child.creation_flags, 0x08000000u);
    EXPECT_TRUE(os::is_directory(user / "support"));
    // The log is named in both modes but made only for the window.
    if (mode == LauncherMode::Gui) {
      EXPECT_EQ(system.log_path, user / "support" / "launcher-bootstrap-1700000000.log");
    } else {
      EXPECT_FALSE(system.log_path.has_value());
    }
    // The launcher itself never touches the console window.
    EXPECT_FALSE(system.hidden);
  }
}

TEST(LauncherTest, TheOverrideProgramIsUsedUnchanged) {
  // A full path, a bare name and an empty value. The last still counts as an override, because
  // only an unset variable selects the system folder.
  for (std::string_view chosen : {"C:\\Program Files\\PowerShell\\7\\pwsh.exe", "pwsh", ""}) {
    TempDir root;
    FakeSystem system(root);
    system.env["LOCALAPPDATA"] = root.path();
    system.env["VQMODMANAGER_LAUNCHER_POWERSHELL"] = Path(chosen);
    // The system folder is not even asked for.
    system.system_dir_error = injected();
    ASSERT_TRUE(launch_gui(LauncherMode::Gui, kScriptText, "0.1.24", system).ok()) << chosen;
    ASSERT_EQ(system.started.size(), 1u);
    // Comparing native text demands the same spelling, character for character.
    EXPECT_EQ(system.started[0].program.native(), native(chosen));
    EXPECT_TRUE(system.started[0].search_program);
  }
}

TEST(LauncherTest, BaseFolderAndTheAbsoluteScriptPath) {
  struct Case {
    const char* name;
    std::optional<std::string> local_app_data;  // relative to the root; none: unset
    Path user;                                  // the per-user folder, relative to the root
  };
  const Case cases[] = {
      {"absent", std::nullopt, Path("temp") / "vqmodmanager"},
      {"present", "Local", Path("Local") / "vqmodmanager"},
      // Used unchanged: the folder is relative to the current folder, and
      // PowerShell, which starts in the package folder, gets it absolute.
      {"present but empty", "", Path("cwd") / "vqmodmanager"},
  };
  for (const Case& c : cases) {
    TempDir root;
    FakeSystem system(root);
    if (c.local_app_data) {
      // An empty setting must stay an empty path. Joined to the root it would become absolute and
      // miss the case.
      system.env["LOCALAPPDATA"] = c.local_app_data->empty() ? Path() : root / *c.local_app_data;
    }
    // The folder must exist before the process can enter it. The launcher creates the folders
    // below it itself.
    ASSERT_TRUE(os::create_dir(system.current).ok());
    // File calls resolve relative paths by the process's real current folder, while the launcher
    // builds the script argument from current_dir(). Both must be the same folder here. Being
    // declared after `root`, this object also leaves the folder before the temporary tree is
    // removed.
    CurrentFolder in(system.current);
    ASSERT_TRUE(launch_gui(LauncherMode::Gui, kScriptText, "0.1.24", system).ok()) << c.name;

    const Path script = root / c.user / "runtime" / "VelquarraModManager.embedded.ps1";
    EXPECT_EQ(read(script), kScriptText) << c.name;
    ASSERT_EQ(system.started.size(), 1u);
    // Index 5 is the word after -File. With an empty LOCALAPPDATA the script is written as
    // vqmodmanager/runtime/..., and this argument becomes cwd/vqmodmanager/runtime/... beneath the
    // root.
    const Path argument = system.started[0].arguments.at(5);
    EXPECT_EQ(argument, script) << c.name;
    EXPECT_TRUE(argument.is_absolute()) << c.name;
    ASSERT_TRUE(system.log_path.has_value());
    // Unlike the script argument, the log path stays relative in the empty case, so it is resolved
    // before comparing.
    EXPECT_EQ(std::filesystem::absolute(*system.log_path),
              root / c.user / "support" / "launcher-bootstrap-1700000000.log")
        << c.name;
  }
}

TEST(LauncherTest, AnExecutableWithoutAFolderRunsInTheCurrentOne) {
  TempDir root;
  FakeSystem system(root);
  system.env["LOCALAPPDATA"] = root.path();
  // A bare file name has an empty parent path, which the launcher replaces with ".".
  system.exe = "vqmodmanager.exe";
  ASSERT_TRUE(launch_gui(LauncherMode::Gui, kScriptText, "0.1.24", system).ok());
  ASSERT_EQ(system.started.size(), 1u);
  EXPECT_EQ(system.started[0].working_dir, Path("."));
  // Entry 1 is VQMODMANAGER_PACKAGE_DIR, which must agree with the working folder.
  EXPECT_EQ(system.started[0].environment.at(1).second, Path("."));
  EXPECT_EQ(system.started[0].arguments.at(7), native("vqmodmanager.exe"));
}

TEST(LauncherTest, TheLogIsNamedByTheWallClock) {
  const std::pair<int64_t, const char*> cases[] = {
      {1700000000, "launcher-bootstrap-1700000000.log"},
      {0, "launcher-bootstrap-0.log"},
      {-86400, "launcher-bootstrap-0.log"},  // before 1970
  };
  for (const auto& [clock, name] : cases) {
    TempDir root;
    FakeSystem system(root);
    system.env["LOCALAPPDATA"] = root.path();
    system.clock = clock;
    ASSERT_TRUE(launch_gui(LauncherMode::Gui, kScriptText, "0.1.24", system).ok());
    ASSERT_TRUE(system.log_path.has_value());
    EXPECT_EQ(system.log_path->filename(), Path(name)) << clock;
  }
}

TEST(LauncherTest, TheScriptIsRewrittenOnlyWhenItDiffers) {
  struct Case {
    const char* name;
    std::optional<std::string> on_disk;  // none: missing
    bool unreadable = false;
    // Whether the launcher is expected to write the file again.
    bool written;
  };
  const std::string same(kScriptText);
  std::string one_byte = same;
  one_byte[2] = 'W';
  const Case cases[] = {
      {"same bytes", same, false, false},
      {"one byte changed", one_byte, false, true},
      {"shorter", same.substr(0, same.size() - 1), false, true},
      {"longer", same + "\r\n", false, true},
      {"missing", std::nullopt, false, true},
      {"unreadable", same, true, true},
  };
  // Two days back, so that a rewrite gives a clearly different time even on a file system with
  // coarse time stamps.
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  for (const Case& c : cases) {
    TempDir root;
    FakeSystem system(root);
    system.env["LOCALAPPDATA"] = root.path();
    const Path script = root / "vqmodmanager" / "runtime" / "VelquarraModManager.embedded.ps1";
    // Stays unset for the missing file, whose time is not compared.
    std::filesystem::file_time_type before;
    if (c.on_disk) {
      ASSERT_TRUE(os::create_dir_all(script.parent_path()).ok());
      ASSERT_TRUE(os::write_file(script, *c.on_disk).ok());
      // Must follow the write, which sets the time to now.
      std::filesystem::last_write_time(script, old_time);
      // As the file system keeps it (Windows in steps of 100 ns).
      before = std::filesystem::last_write_time(script);
    }
    {
      // The inner block ends the fault's life before read(script) below, which goes through the
      // same kind of file call.
      std::optional<FailNth> read_fails;
      if (c.unreadable) {
        read_fails.emplace(os::FsOp::ReadFile, 1, injected(),
                           [&](const Path& p) { return p == script; });
      }
      ASSERT_TRUE(launch_gui(LauncherMode::Gui, kScriptText, "0.1.24", system).ok()) << c.name;
    }
    EXPECT_EQ(read(script), kScriptText) << c.name;
    if (c.on_disk) {
      // The unreadable case holds the right bytes already, so only the changed time proves that it
      // was written again.
      EXPECT_EQ(std::filesystem::last_write_time(script) != before, c.written) << c.name;
    }
    // Nothing but the script is left in its folder.
    auto entries = os::list_dir(script.parent_path());
    ASSERT_TRUE(entries.ok());
    // A temporary file left over from replacing the script would make this 2.
    EXPECT_EQ(entries->size(), 1u) << c.name;
  }
}

TEST(LauncherTest, EachFailureNamesItsPathAndStartsNothingAfterIt) {
  struct Case {
    const char* name;
    // Sets up the failure; returns the path the error must name, relative
    // to the per-user folder ("vqmodmanager.exe" as it is).
    std::function<Path(FakeSystem&, const Path& user, std::optional<FailNth>& fault)> arrange;
    // Whether a start is attempted, even though it fails.
    bool starts;
  };
  const Path script = Path("runtime") / "VelquarraModManager.embedded.ps1";
  const Case cases[] = {
      {"executable path",
       [](FakeSystem& s, const Path&, auto&) {
         s.exe_error = injected();
         return Path("vqmodmanager.exe");
       },
       false},
      {"runtime folder",
       [](FakeSystem&, const Path& user, auto& fault) {
         // The predicate copies `user` because it runs later, inside launch_gui. The argument
         // passed to arrange is a temporary that is gone by then.
         fault.emplace(os::FsOp::CreateDir, 1, injected(),
                       [user](const Path& p) { return p == user / "runtime"; });
         return user / "runtime";
       },
       false},
      {"a folder at the script path",
       [script](FakeSystem&, const Path& user, auto&) {
         // A folder in the script's place can be neither read as a file nor replaced by one, so
         // the write fails and names the script path.
         EXPECT_TRUE(os::create_dir_all(user / script).ok());
         return user / script;
       },
       false},
      {"support folder",
       [](FakeSystem&, const Path& user, auto& fault) {
         // Matches only the support folder, so the runtime folder and the script are still made
         // first.
         fault.emplace(os::FsOp::CreateDir, 1, injected(),
                       [user](const Path& p) { return p == user / "support"; });
         return user / "support";
       },
       false},
      {"log file",
       [](FakeSystem& s, const Path& user, auto&) {
         s.log_error = injected();
         return user / "support" / "launcher-bootstrap-1700000000.log";
       },
       false},
      {"system folder",
       [script](FakeSystem& s, const Path& user, auto&) {
         // Finding PowerShell counts as part of the start, so the error names the script and not
         // the system folder.
         s.system_dir_error = injected();
         return user / script;
       },
       false},
      {"start",
       [script](FakeSystem& s, const Path& user, auto&) {
         s.start_error = os::make_io_error(os::IoKind::NotFound, "no such program");
         return user / script;
       },
       true},
  };
  for (LauncherMode mode : {LauncherMode::Gui, LauncherMode::SelfTest}) {
    for (const Case& c : cases) {
      // Self-test mode makes no log, so this failure would not occur and the launch would succeed.
      if (mode == LauncherMode::SelfTest && std::string_view(c.name) == "log file") continue;
      TempDir root;
      FakeSystem system(root);
      system.env["LOCALAPPDATA"] = root.path();
      // Declared outside arrange so that the fault is still in force when launch_gui runs.
      std::optional<FailNth> fault;
      const Path expected = c.arrange(system, root / "vqmodmanager", fault);
      auto launched = launch_gui(mode, kScriptText, "0.1.24", system);
      ASSERT_FALSE(launched.ok()) << c.name;
      ASSERT_TRUE(launched.error().is<err::Io>()) << format_manager_error(launched.error());
      EXPECT_EQ(io_path(launched), expected) << c.name;
      EXPECT_EQ(system.started.size(), c.starts ? 1u : 0u) << c.name;
    }
  }
}

TEST(LauncherTest, TheSelfTestVerdictIsTheScriptsExitCode) {
  // Exit codes are unsigned but shown as signed 32-bit numbers: 0xFFFFFFFF becomes -1, and
  // 0x80000000 becomes -2147483648.
  const std::pair<uint32_t, const char*> cases[] = {
      {1, "launcher self-test failed with exit code 1"},
      {0xFFFFFFFFu, "launcher self-test failed with exit code -1"},
      {0x80000000u, "launcher self-test failed with exit code -2147483648"},
      {0x7FFFFFFFu, "launcher self-test failed with exit code 2147483647"},
  };
  for (const auto& [code, message] : cases) {
    TempDir root;
    FakeSystem system(root);
    system.env["LOCALAPPDATA"] = root.path();
    system.exit_code = code;
    auto launched = launch_gui(LauncherMode::SelfTest, kScriptText, "0.1.24", system);
    ASSERT_FALSE(launched.ok());
    // The script ran and reported a failure, so this is not an I/O error as a failed start would
    // be.
    ASSERT_TRUE(launched.error().is<err::InvalidArgument>());
    EXPECT_EQ(format_manager_error(launched.error()), message);
  }
  TempDir root;
  FakeSystem system(root);
  system.env["LOCALAPPDATA"] = root.path();
  system.exit_code = 0;
  EXPECT_TRUE(launch_gui(LauncherMode::SelfTest, kScriptText, "0.1.24", system).ok());
}

TEST(LauncherTest, OnlyAConsoleOfItsOwnIsHidden) {
  // One root serves all counts, since hiding the console touches no files.
  TempDir root;
  for (unsigned count : {0u, 1u, 2u, 3u}) {
    FakeSystem system(root);
    system.console_processes = count;
    hide_console_window(system);
    EXPECT_EQ(system.hidden, count == 1) << count;
  }
}

TEST(LauncherTest, AFailedStartBehindAHiddenConsoleIsAlsoShownInAMessageBox) {
  constexpr std::string_view kMissingPathHint =
      "Check that the path exists and that the selected Velquarra root contains "
      "Quendrix/Binaries/Win64.";
  constexpr std::string_view kIoHint =
      "Check the path, disk state, and whether another process is locking the file.";
  struct Case {
    const char* name;
    LauncherMode mode;
    unsigned console_processes;
    std::optional<os::IoError> start_error, log_error;
    bool hidden;
    // Must match the text from build_error_report, which depends on the error kind: NotFound gives
    // the path hint, Other the general one.
    std::string_view hint;  // empty: no message box
  };
  const os::IoError no_program = os::make_io_error(os::IoKind::NotFound, "no such program");
  const Case cases[] = {
      {"double-click, PowerShell missing",
       LauncherMode::Gui,
       1,
       no_program,
       {},
       true,
       kMissingPathHint},
      {"double-click, log not writable", LauncherMode::Gui, 1, {}, injected(), true, kIoHint},
      {"double-click, started", LauncherMode::Gui, 1, {}, {}, true, {}},
      // The console of a shell stays, and shows the report itself.
      {"from a shell", LauncherMode::Gui, 2, no_program, {}, false, {}},
      {"without a console", LauncherMode::Gui, 0, no_program, {}, false, {}},
      {"self-test", LauncherMode::SelfTest, 1, no_program, {}, false, {}},
  };
  for (const Case& c : cases) {
    TempDir root;
    FakeSystem system(root);
    system.env["LOCALAPPDATA"] = root.path();
    system.console_processes = c.console_processes;
    system.start_error = c.start_error;
    system.log_error = c.log_error;
    auto launched = run_launcher(c.mode, kScriptText, "0.1.24", system);
    EXPECT_EQ(system.hidden, c.hidden) << c.name;
    // The error still takes its usual road: the report and status 1.
    EXPECT_EQ(launched.ok(), !c.start_error && !c.log_error) << c.name;
    // Covers a successful start too: there the console is hidden, yet no box may appear.
    if (c.hint.empty()) {
      EXPECT_TRUE(system.boxes.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(launched.ok()) << c.name;
    ASSERT_EQ(system.boxes.size(), 1u) << c.name;
    EXPECT_EQ(system.boxes[0].first, "Velquarra Mod Manager") << c.name;
    // The message, one blank line, then the hint.
    EXPECT_EQ(system.boxes[0].second,
              format_manager_error(launched.error()) + "\n\n" + std::string(c.hint))
        << c.name;
  }
}

TEST(LauncherTest, TheEmbeddedScriptIsTheSourceFileByteForByte) {
  // Read when the test runs, so the source script must still be at the path the build supplied.
  auto source = os::read_file(VQ_WINDOW_SCRIPT_PATH);
  ASSERT_TRUE(source.ok()) << os::io_error_text(source.error());
  EXPECT_EQ(embedded_window_script(), *source);
}

}  // namespace
}  // namespace vq::gui
