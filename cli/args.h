// The argument takers: one cursor walks the words after the command word.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/errors.h"

namespace vq::cli {

inline constexpr std::string_view kDefaultPlatformId = "windows-x64";

// The words of one command line after the command word, consumed front to back.
struct ArgCursor {
  const std::vector<std::string>* words = nullptr;
  size_t next = 0;

  bool at_end() const { return next >= words->size(); }
};

// The next word; "missing {label} argument" at the end of the list.
Result<std::filesystem::path> take_path_argument(ArgCursor& cursor, std::string_view label);
Result<std::string> take_string_argument(ArgCursor& cursor, std::string_view label);
// An optional trailing "--sha256 <hex>"; the hash is handed on unchanged.
Result<std::optional<std::string>> take_sha256_option(ArgCursor& cursor);
// An optional trailing platform id, "windows-x64" when there is none.
Result<std::string> take_platform_id(ArgCursor& cursor);
// Every remaining word, possibly none.
std::vector<std::string> take_mod_ids(ArgCursor& cursor);

}  // namespace vq::cli
