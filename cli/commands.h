// The command table: one row per command word. A row names its positional
// arguments (label and kind, in order), its trailing form and the function
// that runs the command once every argument has been taken.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "cli/args.h"
#include "core/model/errors.h"

namespace vq::cli {

enum class ArgKind { Path, Text };

// A positional argument: the label of its "missing {} argument" error.
struct ArgDecl {
  std::string_view label;
  ArgKind kind = ArgKind::Path;
};

// What may follow the positional arguments. Words after a row's arguments
// are ignored unless its trailing form looks at them.
enum class Trailing { None, Sha256, PlatformId, ModIds };

// The labels of every positional argument of the command line.
inline constexpr ArgDecl kGameRoot{"game root", ArgKind::Path};
inline constexpr ArgDecl kGameRootText{"game root", ArgKind::Text};
inline constexpr ArgDecl kModDirectory{"mod directory", ArgKind::Path};
inline constexpr ArgDecl kCatalogPath{"catalog path", ArgKind::Path};
inline constexpr ArgDecl kCatalogUrl{"catalog URL", ArgKind::Text};
inline constexpr ArgDecl kRuntimeProfilePath{"runtime profile path", ArgKind::Path};
inline constexpr ArgDecl kManagerReleasePath{"manager release path", ArgKind::Path};
inline constexpr ArgDecl kManagerReleaseUrl{"manager release URL", ArgKind::Text};
inline constexpr ArgDecl kContractPath{"publishing validation contract path", ArgKind::Path};
inline constexpr ArgDecl kContractUrl{"publishing validation contract URL", ArgKind::Text};
inline constexpr ArgDecl kRuntimeSource{"runtime source/package path", ArgKind::Path};
inline constexpr ArgDecl kFrameworkSource{"framework source/package path", ArgKind::Path};
inline constexpr ArgDecl kPackagePath{"package path", ArgKind::Path};
inline constexpr ArgDecl kArtifactCache{"artifact cache directory", ArgKind::Path};
inline constexpr ArgDecl kDownloadCache{"download cache directory", ArgKind::Path};
inline constexpr ArgDecl kModFolder{"mod folder", ArgKind::Text};
inline constexpr ArgDecl kSettingId{"setting id", ArgKind::Text};
inline constexpr ArgDecl kSettingValue{"setting value", ArgKind::Text};

inline constexpr size_t kMaxPositionals = 4;

// The arguments a row's takers collected.
struct CommandArgs {
  std::vector<std::variant<std::filesystem::path, std::string>> positional;
  std::optional<std::string> sha256;  // Trailing::Sha256
  std::string platform_id;            // Trailing::PlatformId
  std::vector<std::string> mod_ids;   // Trailing::ModIds

  // The i-th positional argument; asking for the other kind than the row
  // declares is a broken invariant.
  const std::filesystem::path& path(size_t i) const;
  const std::string& text(size_t i) const;
};

using CommandFunction = Status (*)(const CommandArgs& args);

struct CommandRow {
  std::string_view word;
  ArgDecl args[kMaxPositionals];  // in order; unused slots have no label
  Trailing trailing = Trailing::None;
  CommandFunction run = nullptr;
};

// The row of a command word (exact, case-sensitive), or nullptr.
const CommandRow* find_command(std::string_view word);

// Takes a row's arguments, in the row's order, from the cursor (placed
// after the command word). The first missing or wrong argument is reported.
Result<CommandArgs> take_command_args(const CommandRow& row, ArgCursor cursor);

// Runs one command line (the arguments after the program name). Rows print
// their own results; an unknown word prints the help text and fails.
Status dispatch_command(const std::vector<std::string>& arguments);

}  // namespace vq::cli
