/*
 * Decides which path texts may be joined to a folder, and computes and compares file digests.
 * split_safe_relative_path holds the whole relative path rule; validating drops its components and
 * joining appends them, so both accept the same texts. The digest functions that take a path open
 * the file and hand it to those that take an open one.
 */
#include "core/model/paths.h"

#include <array>

#include "core/model/rules.h"
#include "os/fs.h"
#include "os/sha256.h"

namespace vq {

namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-' || c == ' ';
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A separator of the platform's own paths ("\" is a name character on POSIX).
bool is_native_separator(std::filesystem::path::value_type c) {
  return c == '/' || (std::filesystem::path::preferred_separator == '\\' && c == '\\');
}

}  // namespace

bool is_windows_reserved_name(std::string_view component) {
  // Windows looks at the name before the first dot, ignoring trailing spaces.
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  // Only ASCII letters change, so the UTF-8 superscripts below still match.
  std::string upper;
  for (char c : stem) upper.push_back(ascii_upper(c));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$") {
    return true;
  }
  // The prefix guarantees three bytes, so substr(3) is valid. COM leaves nothing and COM10 leaves
  // two digits, so neither is reserved.
  if (upper.starts_with("COM") || upper.starts_with("LPT")) {
    const std::string_view digit = std::string_view(upper).substr(3);
    if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
    // Superscript one, two and three (U+00B9, U+00B2, U+00B3) in UTF-8.
    if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;
  }
  return false;
}

bool windows_alters_component(std::string_view component) {
  // Ensures that back() below has a character to read, and keeps the dot names from failing as
  // names with a trailing dot.
  if (component.empty() || component == "." || component == "..") return false;
  return component.back() == '.' || component.back() == ' ' || is_windows_reserved_name(component);
}

Result<std::vector<std::string>> split_safe_relative_path(std::string_view text) {
  auto unsafe = [&text] { return unsafe_package_path(std::string(text)); };
  // Comes first because text[0] needs at least one character.
  if (is_blank(text)) return unsafe();
  if (is_separator(text[0])) return unsafe();
  if (text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
    return unsafe();
  }
  std::vector<std::string> components;
  size_t pos = 0;
  bool first = true;
  // When the text ends in a separator, as in a/b/, pos reaches text.size() and one more empty
  // component is read, then dropped.
  while (pos <= text.size()) {
    size_t end = pos;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view component = text.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    const bool was_first = first;
    first = false;
    // A dot is dropped later in the path but refused at its start: a/./b gives a and b, while ./a
    // fails.
    if (component == ".") {
      if (was_first) return unsafe();
      continue;
    }
    // Refused even where it would stay inside the base, as in a/../b.
    if (component == "..") return unsafe();
    for (char c : component) {
      if (!is_name_char(c)) return unsafe();
    }
    if (windows_alters_component(component)) return unsafe();
    components.emplace_back(component);
  }
  // Never empty here: the first component is neither empty nor a dot, so it was either kept or
  // refused.
  return components;
}

Status validate_safe_relative_path(std::string_view text) {
  VQ_TRY(split_safe_relative_path(text));
  return Ok{};
}

Result<std::filesystem::path> join_safe_relative_path(const std::filesystem::path& base,
                                                      std::string_view relative) {
  VQ_TRY_ASSIGN(const std::vector<std::string> components, split_safe_relative_path(relative));
  // Each component is plain ASCII without separators, drive or root, and is
  // appended after a separator of its own. Appending with the path operator
  // would not do: a bare drive "C:" joined that way gives "C:Quendrix",
  // relative to the drive's current folder instead of its root.
  using Path = std::filesystem::path;
  Path::string_type joined = base.native();
  for (const std::string& component : components) {
    // An empty base gets no separator, so the result stays relative.
    if (!joined.empty() && !is_native_separator(joined.back())) joined += Path::preferred_separator;
    joined += Path(component).native();
  }
  return Path(std::move(joined));
}

Result<std::string> validate_plain_file_name(std::string_view name) {
  // Two dots are refused anywhere in the name, so a..b fails here although
  // split_safe_relative_path accepts it.
  if (is_blank(name) || name.find_first_of("/\\:") != std::string_view::npos ||
      name.find("..") != std::string_view::npos) {
    return unsafe_package_path(std::string(name));
  }
  return std::string(name);
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
  auto file = os::File::open(path, os::File::Mode::Read);
  if (!file.ok()) return io_error(path, std::move(file).error());
  return sha256_open_file_hex(*file);
}

Result<std::string> sha256_open_file_hex(os::File& file) {
  std::vector<unsigned char> buffer(65536);
  os::Sha256 hasher;
  for (;;) {
    auto got = file.read(buffer.data(), buffer.size());
    if (!got.ok()) return io_error(file.path(), std::move(got).error());
    // A short read does no harm, since only the bytes received are hashed; zero bytes mean the
    // end.
    if (*got == 0) break;
    hasher.update(buffer.data(), *got);
  }
  return os::hex_lower(hasher.finish());
}

Result<std::string> verify_file_sha256(const std::filesystem::path& path,
                                       std::string_view expected) {
  // Checked before opening, so a malformed digest is reported even when the file is missing.
  VQ_TRY(validate_sha256_hex(expected));
  auto file = os::File::open(path, os::File::Mode::Read);
  if (!file.ok()) return io_error(path, std::move(file).error());
  return verify_open_file_sha256(*file, expected);
}

Result<std::string> verify_open_file_sha256(os::File& file, std::string_view expected) {
  VQ_TRY(validate_sha256_hex(expected));
  VQ_TRY_ASSIGN(std::string actual, sha256_open_file_hex(file));
  // The computed digest is lower case while the expected one may be in either case; the error
  // keeps the caller's spelling.
  if (!ascii_iequals(actual, expected)) {
    return hash_mismatch(file.path(), std::string(expected), std::move(actual));
  }
  return actual;
}

}  // namespace vq
