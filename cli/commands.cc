/*
 * Turns a command line into one function call. The first word selects a row of a constant table,
 * the row's declarations drive the takers that turn the following words into typed arguments, and
 * the row's function then runs with them. Since a command reads its arguments by index and kind,
 * the order and kinds in its row must match the path() and text() calls in its function. Taking
 * the arguments comes entirely before running, so a missing argument stops a command before it has
 * done anything.
 */
#include "cli/commands.h"

#include "cli/catalog_commands.h"
#include "cli/catalog_install_commands.h"
#include "cli/config_commands.h"
#include "cli/document_commands.h"
#include "cli/download_commands.h"
#include "cli/download_plan_commands.h"
#include "cli/game_commands.h"
#include "cli/help.h"
#include "cli/launcher_commands.h"
#include "cli/output.h"
#include "cli/package_commands.h"
#include "cli/report_commands.h"

namespace vq::cli {
namespace {

Status run_help(const CommandArgs&) {
  write_stdout_or_fault(help_text());
  return Ok{};
}

constexpr Trailing kNone = Trailing::None;

// Every command word of the executable. Lookup is exact and case-sensitive.
constexpr CommandRow kCommands[] = {
    {"-h", {}, kNone, run_help},
    {"help", {}, kNone, run_help},
    {"--help", {}, kNone, run_help},
    {"gui", {}, kNone, run_gui},
    {"launcher-self-test", {}, kNone, run_launcher_self_test},
    {"inspect", {kGameRoot}, kNone, run_inspect},
    {"inspect-runtime", {kGameRoot, kRuntimeProfilePath}, kNone, run_inspect_runtime},
    {"states", {kGameRoot}, kNone, run_states},
    {"enable", {kGameRoot, kModFolder}, kNone, run_enable},
    {"disable", {kGameRoot, kModFolder}, kNone, run_disable},
    {"manifest", {kModDirectory}, kNone, run_manifest},
    {"catalog", {kCatalogPath}, kNone, run_catalog},
    {"catalog-url", {kCatalogUrl}, kNone, run_catalog_url},
    {"runtime", {kRuntimeProfilePath}, kNone, run_runtime},
    {"catalog-state", {kGameRoot, kCatalogPath}, kNone, run_catalog_state},
    {"catalog-state-url", {kGameRoot, kCatalogUrl}, kNone, run_catalog_state_url},
    {"launch-plan", {kGameRoot, kCatalogPath}, kNone, run_launch_plan},
    {"launch-plan-url", {kGameRoot, kCatalogUrl}, kNone, run_launch_plan_url},
    {"download-plan-url",
     {kCatalogUrl, kDownloadCache},
     Trailing::ModIds,
     run_download_plan_from_url},
    {"install-local", {kGameRoot, kPackagePath}, Trailing::Sha256, run_install_local},
    {"install-framework", {kGameRoot, kFrameworkSource}, Trailing::Sha256, run_install_framework},
    {"install-runtime",
     {kGameRoot, kRuntimeProfilePath, kRuntimeSource},
     Trailing::Sha256,
     run_install_runtime},
    {"uninstall", {kGameRootText, kModFolder}, kNone, run_uninstall},
    {"uninstall-runtime-framework-url",
     {kGameRootText, kCatalogUrl},
     kNone,
     run_uninstall_runtime_framework_url},
    {"manager-release", {kManagerReleasePath}, Trailing::PlatformId, run_manager_release},
    {"manager-release-url", {kManagerReleaseUrl}, Trailing::PlatformId, run_manager_release_url},
    {"update-checks",
     {kGameRoot, kCatalogPath, kManagerReleasePath},
     Trailing::PlatformId,
     run_update_checks},
    {"update-checks-url",
     {kGameRoot, kCatalogUrl, kManagerReleaseUrl},
     Trailing::PlatformId,
     run_update_checks_url},
    {"support-report",
     {kGameRoot, kCatalogPath, kManagerReleasePath},
     Trailing::PlatformId,
     run_support_report},
    {"support-report-url",
     {kGameRoot, kCatalogUrl, kManagerReleaseUrl},
     Trailing::PlatformId,
     run_support_report_url},
    {"publishing-contract", {kContractPath}, kNone, run_publishing_contract},
    {"publishing-contract-url", {kContractUrl}, kNone, run_publishing_contract_url},
    {"download-catalog-url",
     {kCatalogUrl, kDownloadCache},
     Trailing::ModIds,
     run_download_catalog_url},
    {"install-catalog",
     {kGameRoot, kCatalogPath, kArtifactCache},
     Trailing::ModIds,
     run_install_catalog},
    {"install-catalog-url",
     {kGameRoot, kCatalogUrl, kDownloadCache},
     Trailing::ModIds,
     run_install_catalog_from_url},
    {"repair-catalog",
     {kGameRoot, kCatalogPath, kArtifactCache},
     Trailing::ModIds,
     run_repair_catalog},
    {"repair-catalog-url",
     {kGameRoot, kCatalogUrl, kDownloadCache},
     Trailing::ModIds,
     run_repair_catalog_from_url},
    {"mod-config", {kGameRootText, kModFolder}, kNone, run_mod_config},
    {"set-mod-config",
     {kGameRoot, kModFolder, kSettingId, kSettingValue},
     kNone,
     run_set_mod_config},
};

}  // namespace

// Both accessors fail by throwing: at() when the row declared fewer arguments, std::get when the
// slot holds the other kind. The reference points into this CommandArgs and is valid only as long
// as it lives.
const std::filesystem::path& CommandArgs::path(size_t i) const {
  return std::get<std::filesystem::path>(positional.at(i));
}

const std::string& CommandArgs::text(size_t i) const {
  return std::get<std::string>(positional.at(i));
}

// A linear scan in which the first match wins, so a second row with the same word would never be
// reached. The returned pointer refers to the constant table and stays valid for the whole run.
const CommandRow* find_command(std::string_view word) {
  for (const CommandRow& row : kCommands) {
    if (row.word == word) return &row;
  }
  return nullptr;
}

// The cursor is taken by value: the takers advance this local copy by reference, and the caller's
// cursor stays where it was. The word list itself is only pointed to and must outlive the call.
Result<CommandArgs> take_command_args(const CommandRow& row, ArgCursor cursor) {
  CommandArgs args;
  for (const ArgDecl& arg : row.args) {
    // Slots a row leaves out have an empty label, so the first one ends the list. "enable" fills
    // two of the four slots and stops at the third; "set-mod-config" fills all four and ends with
    // the loop.
    if (arg.label.empty()) break;
    if (arg.kind == ArgKind::Path) {
      VQ_TRY_ASSIGN(std::filesystem::path path, take_path_argument(cursor, arg.label));
      args.positional.emplace_back(std::move(path));
    } else {
      VQ_TRY_ASSIGN(std::string text, take_string_argument(cursor, arg.label));
      args.positional.emplace_back(std::move(text));
    }
  }
  // The trailing form is looked at only after every positional has been taken, as the optional
  // words start where the cursor now stands.
  switch (row.trailing) {
    case Trailing::None:
      break;
    case Trailing::Sha256: {
      // The macro declares a temporary, so the case needs its own braces: without them the later
      // case labels would jump past an initialised variable, which does not compile. The target
      // here is an existing member, so this assigns and declares nothing.
      VQ_TRY_ASSIGN(args.sha256, take_sha256_option(cursor));
      break;
    }
    case Trailing::PlatformId: {
      VQ_TRY_ASSIGN(args.platform_id, take_platform_id(cursor));
      break;
    }
    case Trailing::ModIds:
      // Taking the remaining words cannot fail, so there is no Result to unwrap and no scope to
      // open.
      args.mod_ids = take_mod_ids(cursor);
      break;
  }
  return args;
}

Status dispatch_command(const std::vector<std::string>& arguments) {
  // A run without arguments is the desktop entry: it opens the window.
  std::string_view word = arguments.empty() ? std::string_view("gui") : arguments.front();
  const CommandRow* row = find_command(word);
  if (row == nullptr) {
    write_stdout_or_fault(help_text());
    return invalid_argument("unknown command: " + std::string(word));
  }
  // Index 1 skips the command word. With no arguments at all the list has size 0 and the cursor
  // still starts at 1, which at_end() covers by comparing with >=; the "gui" row takes nothing
  // from it anyway.
  VQ_TRY_ASSIGN(CommandArgs args, take_command_args(*row, ArgCursor{&arguments, 1}));
  // Called without a null check, because each row of kCommands names a function. A row added
  // without one would crash here.
  return row->run(args);
}

}  // namespace vq::cli
