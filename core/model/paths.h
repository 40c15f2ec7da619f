// The guards between text from documents or packages and the file system:
// the safe relative path rule and its join, the plain file name rule, and the
// SHA-256 of files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/errors.h"
#include "os/fs.h"

namespace vq {

// True for a name that Windows turns into a device whatever folder it is in:
// CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9 (also with the superscript digits
// 1-3), CONIN$ and CONOUT$, in any letter case, also with an extension
// ("nul.txt") or with spaces before it ("nul .txt").
bool is_windows_reserved_name(std::string_view component);

// True for a path component that Windows would not open as written: a
// reserved device name, or a name ending in "." or " " (Windows drops them,
// so "x." reaches "x"). "." and ".." are not names and are not judged here.
bool windows_alters_component(std::string_view component);

// The components that a safe relative path joins, in order: empty and "."
// components dropped. UnsafePackagePath with the whole text when the text is
// blank, rooted, on a drive, starts with a "." component, holds "..", holds a
// character outside ASCII letters, digits, ".", "_", "-" and space, or has a
// component that Windows would alter (a reserved device name, or a trailing
// "." or space).
Result<std::vector<std::string>> split_safe_relative_path(std::string_view text);
Status validate_safe_relative_path(std::string_view text);
// `base` with every kept component appended as one literal level.
Result<std::filesystem::path> join_safe_relative_path(const std::filesystem::path& base,
                                                      std::string_view relative);

// One level of a cache path: not blank, no "/", "\" or ":", no "..".
Result<std::string> validate_plain_file_name(std::string_view name);

// The digest of a file as 64 lower-case hex digits, read in 64 KiB blocks.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);
// The same of an open file, read from where it stands to its end; `Io` with
// its path.
Result<std::string> sha256_open_file_hex(os::File& file);
// Checks the expected text's syntax first, then hashes, then compares
// ignoring ASCII case. Returns the computed (lower-case) digest.
Result<std::string> verify_file_sha256(const std::filesystem::path& path,
                                       std::string_view expected);
// The same of an open file, read from where it stands to its end;
// HashMismatch with its path.
Result<std::string> verify_open_file_sha256(os::File& file, std::string_view expected);

}  // namespace vq
