// The mods list `Mods/mods.txt`: one "folder : 1" or "folder : 0" entry per
// line, every other line kept verbatim when the list is rewritten. Every
// rewrite holds the lock on the list's folder (os/lock.h) from its read to
// its write, so runs at once take turns and never lose each other's change.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/errors.h"
#include "core/model/json_value.h"

namespace vq {

// One entry line: the trimmed text before the first ":" in the file's own
// spelling, and whether the value after it is "1".
struct ModsTxtEntry {
  std::string folder;
  bool enabled = false;

  bool operator==(const ModsTxtEntry&) const = default;
};

// The lines of a list: split at LF, a CR right before an LF belongs to the
// line ending, and a final LF does not start another line.
std::vector<std::string_view> split_mods_txt_lines(std::string_view text);

// The entry a line (without its line ending) holds, or none.
std::optional<ModsTxtEntry> parse_mods_txt_line(std::string_view line);

// Whether an entry's folder names `folder`: equal length and equal bytes
// once ASCII letters are lower-cased.
bool mods_txt_folder_matches(std::string_view entry_folder, std::string_view folder);

// The entries of the root's default `mods.txt`, in file order, duplicates
// included; a missing list (or something there that is not a file) is empty.
Result<std::vector<ModsTxtEntry>> read_mods_txt(const std::filesystem::path& root);
// The same for the list at `mods_txt`.
Result<std::vector<ModsTxtEntry>> read_mods_txt_file(const std::filesystem::path& mods_txt);

// Rewrites the root's default `mods.txt` so that every entry of `folder`
// carries `enabled` (appending one when there is none).
Status set_mod_enabled(const std::filesystem::path& root, std::string_view folder, bool enabled);

// As set_mod_enabled, but only for a folder holding a valid manifest.
Status set_installed_mod_enabled(const std::filesystem::path& root, std::string_view folder,
                                 bool enabled);

// Rewrites the list at `mods_txt` without the entries of `folder`.
Status remove_mods_txt_entry(const std::filesystem::path& mods_txt, std::string_view folder);

// Removes the list at `mods_txt` when it is an empty file, as ensure_mods_txt
// creates it, and says whether it did; a list that meanwhile got lines (or
// anything else there) is kept. Undoes an ensure_mods_txt.
Result<bool> remove_empty_mods_txt(const std::filesystem::path& mods_txt);

// Makes sure the Mods folder exists and a list is at `mods_txt` (an empty
// one is created only when nothing is there).
Status ensure_mods_txt(const std::filesystem::path& mods_dir,
                       const std::filesystem::path& mods_txt);

// {"enabled": bool, "folder": text}, and a list as an array in list order.
JsonValue write_mods_txt_entry_json(const ModsTxtEntry& entry);
JsonValue write_mods_txt_entries_json(const std::vector<ModsTxtEntry>& entries);

}  // namespace vq
