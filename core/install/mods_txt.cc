#include "core/install/mods_txt.h"

#include "core/install/game_layout.h"
#include "core/install/mod_folder_name.h"
#include "core/model/documents/mod_manifest.h"
#include "core/model/rules.h"
#include "os/fs.h"
#include "os/lock.h"
#include "os/utf.h"

namespace vq {
namespace {

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto data = os::read_file(path);
  if (!data.ok()) return io_error(path, std::move(data).error());
  if (!os::is_valid_utf8(*data)) {
    return io_error(
        path, os::make_io_error(os::IoKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return std::move(data).value();
}

// The whole list is replaced in one step so that a crash or a full disk
// never leaves the player's list truncated.
Status replace_list(const std::filesystem::path& path, std::string_view text) {
  auto written = os::write_file_replacing(path, text);
  if (!written.ok()) return io_error(path, std::move(written).error());
  return Ok{};
}

// Every read-modify-write of a list holds the lock on the folder that holds
// it, so that two runs at once (two enables, an uninstall beside a disable)
// never both start from the same text and lose one change: the second waits.
os::IoResult<os::FolderLock> lock_list_folder(const std::filesystem::path& mods_txt) {
  const std::filesystem::path folder = mods_txt.parent_path();
  return os::FolderLock::acquire(folder.empty() ? std::filesystem::path(".") : folder);
}

Result<os::FolderLock> lock_list_folder_or_io(const std::filesystem::path& mods_txt) {
  auto lock = lock_list_folder(mods_txt);
  if (!lock.ok()) return io_error(mods_txt, std::move(lock).error());
  return std::move(lock).value();
}

bool line_names_folder(std::string_view line, std::string_view folder) {
  auto entry = parse_mods_txt_line(line);
  return entry && mods_txt_folder_matches(entry->folder, folder);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::vector<std::string_view> split_mods_txt_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

std::optional<ModsTxtEntry> parse_mods_txt_line(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view folder = trim_white_space(line.substr(0, colon));
  if (folder.empty() || folder.front() == '#') return std::nullopt;
  std::string_view value = trim_white_space(line.substr(colon + 1));
  if (value == "1") return ModsTxtEntry{std::string(folder), true};
  if (value == "0") return ModsTxtEntry{std::string(folder), false};
  return std::nullopt;
}

bool mods_txt_folder_matches(std::string_view entry_folder, std::string_view folder) {
  if (entry_folder.size() != folder.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    if (ascii_lower(entry_folder[i]) != ascii_lower(folder[i])) return false;
  }
  return true;
}

Result<std::vector<ModsTxtEntry>> read_mods_txt(const std::filesystem::path& root) {
  VQ_TRY_ASSIGN(GameLayout layout, resolve_default_game_layout(root));
  return read_mods_txt_file(layout.mods_txt);
}

Result<std::vector<ModsTxtEntry>> read_mods_txt_file(const std::filesystem::path& mods_txt) {
  std::vector<ModsTxtEntry> entries;
  if (!os::is_file(mods_txt)) return entries;
  VQ_TRY_ASSIGN(std::string text, read_utf8_file(mods_txt));
  for (std::string_view line : split_mods_txt_lines(text)) {
    if (auto entry = parse_mods_txt_line(line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

namespace {

// The rewrite of set_mod_enabled; the caller holds the list's lock.
Status rewrite_mod_enabled(const GameLayout& layout, std::string_view folder, bool enabled) {
  // Only a list that is not there starts empty: a list whose metadata cannot
  // be read is an error, never a reason to replace it with one line.
  std::string text;
  auto info = os::stat(layout.mods_txt);
  if (info.ok()) {
    if (info->type == os::EntryType::File) {
      VQ_TRY_ASSIGN(text, read_utf8_file(layout.mods_txt));
    }
  } else if (info.error().kind != os::IoKind::NotFound) {
    return io_error(layout.mods_txt, std::move(info).error());
  }

  std::string new_line(folder);
  new_line += enabled ? " : 1" : " : 0";
  std::string out;
  bool matched = false;
  for (std::string_view line : split_mods_txt_lines(text)) {
    if (line_names_folder(line, folder)) {
      out += new_line;
      matched = true;
    } else {
      out += line;
    }
    out += '\n';
  }
  if (!matched) {
    out += new_line;
    out += '\n';
  }
  return replace_list(layout.mods_txt, out);
}

}  // namespace

Status set_mod_enabled(const std::filesystem::path& root, std::string_view folder, bool enabled) {
  VQ_TRY(validate_mod_folder_name(folder));
  VQ_TRY_ASSIGN(GameLayout layout, resolve_default_game_layout(root));
  auto created = os::create_dir_all(layout.mods_dir);
  if (!created.ok()) return io_error(layout.mods_dir, std::move(created).error());
  VQ_TRY_ASSIGN(const os::FolderLock lock, lock_list_folder_or_io(layout.mods_txt));
  return rewrite_mod_enabled(layout, folder, enabled);
}

Status set_installed_mod_enabled(const std::filesystem::path& root, std::string_view folder,
                                 bool enabled) {
  VQ_TRY(validate_mod_folder_name(folder));
  VQ_TRY_ASSIGN(GameLayout layout, resolve_default_game_layout(root));
  VQ_TRY_ASSIGN(std::filesystem::path mod_dir, mod_folder_path(layout.mods_dir, folder));
  std::filesystem::path manifest = mod_dir / "manifest.json";
  if (!os::is_file(manifest)) {
    return invalid_argument("mod is not installed: " + std::string(folder));
  }
  // Only a mod whose manifest loads and validates is switched; its content
  // plays no further part, the entry is keyed by the folder name.
  VQ_TRY(load_mod_manifest_from_file(manifest));
  // The mod is checked again under the lock: an uninstall that removed it
  // meanwhile has also removed its lines, which must not come back.
  auto created = os::create_dir_all(layout.mods_dir);
  if (!created.ok()) return io_error(layout.mods_dir, std::move(created).error());
  VQ_TRY_ASSIGN(const os::FolderLock lock, lock_list_folder_or_io(layout.mods_txt));
  if (!os::is_file(manifest)) {
    return invalid_argument("mod is not installed: " + std::string(folder));
  }
  return rewrite_mod_enabled(layout, folder, enabled);
}

namespace {

// Whether there is a list to rewrite: a missing list, or something there
// that is no file, is none; a list whose metadata cannot be read is an
// error, since skipping it would report lines as removed that are still there.
Result<bool> list_file_present(const std::filesystem::path& mods_txt) {
  auto info = os::stat(mods_txt);
  if (info.ok()) return info->type == os::EntryType::File;
  if (info.error().kind == os::IoKind::NotFound) return false;
  return io_error(mods_txt, std::move(info).error());
}

}  // namespace

Status remove_mods_txt_entry(const std::filesystem::path& mods_txt, std::string_view folder) {
  // Without its folder there is no list either.
  auto lock = lock_list_folder(mods_txt);
  if (!lock.ok()) {
    if (lock.error().kind == os::IoKind::NotFound) return Ok{};
    return io_error(mods_txt, std::move(lock).error());
  }
  VQ_TRY_ASSIGN(const bool present, list_file_present(mods_txt));
  if (!present) return Ok{};
  VQ_TRY_ASSIGN(std::string text, read_utf8_file(mods_txt));
  std::string out;
  bool first = true;
  for (std::string_view line : split_mods_txt_lines(text)) {
    if (line_names_folder(line, folder)) continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  // A list left with no text at all becomes an empty file, not a lone LF.
  if (!out.empty()) out += '\n';
  return replace_list(mods_txt, out);
}

Status ensure_mods_txt(const std::filesystem::path& mods_dir,
                       const std::filesystem::path& mods_txt) {
  auto created = os::create_dir_all(mods_dir);
  if (!created.ok()) return io_error(mods_dir, std::move(created).error());
  VQ_TRY_ASSIGN(const os::FolderLock lock, lock_list_folder_or_io(mods_txt));
  auto info = os::stat(mods_txt);
  if (info.ok()) return Ok{};
  if (info.error().kind != os::IoKind::NotFound) {
    return io_error(mods_txt, std::move(info).error());
  }
  // Exclusive creation: whatever appeared there meanwhile (or a dangling
  // link) is left alone.
  auto made = os::create_file_exclusive(mods_txt, "");
  if (!made.ok() && made.error().kind != os::IoKind::AlreadyExists) {
    return io_error(mods_txt, std::move(made).error());
  }
  return Ok{};
}

Result<bool> remove_empty_mods_txt(const std::filesystem::path& mods_txt) {
  auto lock = lock_list_folder(mods_txt);
  if (!lock.ok()) {
    if (lock.error().kind == os::IoKind::NotFound) return false;
    return io_error(mods_txt, std::move(lock).error());
  }
  auto info = os::lstat(mods_txt);
  if (!info.ok()) {
    if (info.error().kind == os::IoKind::NotFound) return false;
    return io_error(mods_txt, std::move(info).error());
  }
  if (info->type != os::EntryType::File || info->size != 0) return false;
  auto removed = os::remove_file(mods_txt);
  if (!removed.ok()) return io_error(mods_txt, std::move(removed).error());
  return true;
}

JsonValue write_mods_txt_entry_json(const ModsTxtEntry& entry) {
  JsonValue json = JsonValue::object();
  json.set("enabled", entry.enabled);
  json.set("folder", entry.folder);
  return json;
}

JsonValue write_mods_txt_entries_json(const std::vector<ModsTxtEntry>& entries) {
  JsonArray items;
  items.reserve(entries.size());
  for (const ModsTxtEntry& entry : entries) items.push_back(write_mods_txt_entry_json(entry));
  return JsonValue(std::move(items));
}

}  // namespace vq
