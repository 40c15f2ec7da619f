/*
 * Turns command-line words into typed arguments through one shared cursor: the helpers read the
 * word at cursor.next and step past what they accept. They must be called in the order the words
 * appear, and a missing or unexpected word comes back as an invalid_argument error.
 */
#include "cli/args.h"

#include "os/utf.h"

namespace vq::cli {
namespace {

ManagerError missing(std::string_view label) {
  return invalid_argument("missing " + std::string(label) + " argument");
}

}  // namespace

Result<std::filesystem::path> take_path_argument(ArgCursor& cursor, std::string_view label) {
  if (cursor.at_end()) return missing(label);
  return os::path_from_utf8((*cursor.words)[cursor.next++]);
}

Result<std::string> take_string_argument(ArgCursor& cursor, std::string_view label) {
  if (cursor.at_end()) return missing(label);
  return (*cursor.words)[cursor.next++];
}

Result<std::optional<std::string>> take_sha256_option(ArgCursor& cursor) {
  if (cursor.at_end()) return std::optional<std::string>();
  const std::string& word = (*cursor.words)[cursor.next];
  // A different word is an error and leaves the cursor where it was.
  if (word != "--sha256") return invalid_argument("unexpected argument: " + word);
  ++cursor.next;
  VQ_TRY_ASSIGN(std::string hash, take_string_argument(cursor, "sha256"));
  return std::optional<std::string>(std::move(hash));
}

Result<std::string> take_platform_id(ArgCursor& cursor) {
  if (cursor.at_end()) return std::string(kDefaultPlatformId);
  std::string platform = (*cursor.words)[cursor.next++];
  // One word is the limit, so a second is rejected instead of ignored.
  if (!cursor.at_end()) {
    return invalid_argument("unexpected platform id argument: " + (*cursor.words)[cursor.next]);
  }
  return platform;
}

std::vector<std::string> take_mod_ids(ArgCursor& cursor) {
  // Takes all that is left, which may be nothing, so it belongs last.
  std::vector<std::string> ids(cursor.words->begin() + static_cast<std::ptrdiff_t>(cursor.next),
                               cursor.words->end());
  cursor.next = cursor.words->size();
  return ids;
}

}  // namespace vq::cli
