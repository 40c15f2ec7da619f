/*
 * Brings a runtime package, folder or ZIP, into a staging folder and returns the folder there that
 * holds the profile's required files. A folder package is searched for that root first and only
 * its profiled paths are copied; a ZIP is unpacked entry by entry and searched afterwards. Both
 * routes use find_ue4ss_root, which applies the profile path rule, while ZIP entry names pass a
 * looser rule of their own. No state is kept between calls, and a staging that fails partway
 * leaves what it has written for the caller to deal with.
 */
#include "core/install/runtime_staging.h"

#include <memory>
#include <utility>

#include "core/archive/zip_reader.h"
#include "core/install/staging.h"
#include "core/model/paths.h"
#include "core/model/rules.h"
#include "os/fs.h"
#include "os/utf.h"

namespace vq {
namespace {

// Both characters separate on every platform, because entry names inside a ZIP may carry either.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// The pieces of an entry name between separators, without empty pieces and
// without "." pieces after the first.
std::vector<std::string_view> archive_components(std::string_view name) {
  // The pieces are views into `name`, so its text must outlive them. "./a//b/./c/" gives ".", "a",
  // "b", "c": the leading "." stays so that validate_runtime_archive_path can refuse it.
  std::vector<std::string_view> pieces;
  size_t pos = 0;
  // With "a/" the last round starts at pos 2, equal to the size: substr allows that and gives an
  // empty piece, which is skipped, and pos 3 then ends the loop.
  while (pos <= name.size()) {
    size_t end = pos;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view piece = name.substr(pos, end - pos);
    pos = end + 1;
    if (piece.empty()) continue;
    if (piece == "." && !pieces.empty()) continue;
    pieces.push_back(piece);
  }
  return pieces;
}

// U+0000-U+001F, U+007F and, in UTF-8, U+0080-U+009F (C2 80 to C2 9F).
bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, and 0xC2 would then be negative and never match below.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0085 arrives as C2 85 and is refused, while C2 A0, the no-break space, passes. A C2 that
    // ends the text has no second byte to read.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Every stat failure counts as absent, so a link whose target is gone is absent too.
bool exists_following_links(const std::filesystem::path& path) { return os::stat(path).ok(); }

// Works on the name's text after the last dot, so "UE4SS.ZIP" and a file called just ".zip" both
// match, and "a.zip.bak" does not.
bool has_zip_extension(const std::filesystem::path& package) {
  const std::string name = os::path_to_utf8(package.filename());
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  return extension.size() == 3 && ascii_iequals(extension, "zip");
}

Status create_dir_all_or_io(const std::filesystem::path& path) {
  auto created = os::create_dir_all(path);
  if (!created.ok()) return io_error(path, std::move(created).error());
  return Ok{};
}

// The root is found before anything is written, so a package without one leaves no staged folder.
// Paths are copied relative to that root, which drops any wrapper folder: with the root at
// "pkg/inner", "ue4ss/x.dll" lands directly in `staged_package`, which is therefore the staged
// root.
Result<std::filesystem::path> stage_runtime_folder(const std::filesystem::path& package,
                                                   const std::filesystem::path& staged_package,
                                                   const RuntimeProfile& profile) {
  const RuntimeInstallLayout& layout = profile.install_layout;
  VQ_TRY_ASSIGN(const std::filesystem::path root, find_ue4ss_root(package, layout.required_files));
  VQ_TRY(create_dir_all_or_io(staged_package));
  for (const std::string& relative : layout.required_files) {
    VQ_TRY(copy_runtime_file_to_staging(root, staged_package, relative));
  }
  for (const std::string& relative : layout.optional_files) {
    VQ_TRY_ASSIGN(const std::filesystem::path source, join_safe_relative_path(root, relative));
    // An optional path may be missing, but one that exists and cannot be copied still fails the
    // staging.
    if (!exists_following_links(source)) continue;
    VQ_TRY(copy_runtime_file_to_staging(root, staged_package, relative));
  }
  return staged_package;
}

// Handles one entry in a fixed order: open it, check its name, refuse a symlink, and only then
// touch the disk. Nothing is written for an entry that was refused.
Status extract_runtime_entry(ZipArchive& archive, size_t index,
                             const std::filesystem::path& package,
                             const std::filesystem::path& staged_package) {
  auto opened = archive.open_entry(index);
  if (!opened.ok()) {
    // An entry that cannot be read is a fault of the archive, whatever the
    // reader met on the way.
    if (const auto* io = opened.error().as<err::Io>()) {
      return invalid_zip_error(package, ZipError{os::io_error_text(io->source)});
    }
    return std::move(opened).error();
  }
  const ZipEntry& entry = *opened;
  VQ_TRY(validate_runtime_archive_path(entry.name));
  if (zip_entry_is_symlink(entry)) return unsafe_package_path(entry.name);

  // Built from the checked pieces and not from the raw name, so "a\b//c.dll" becomes a/b/c.dll on
  // every platform.
  std::filesystem::path destination = staged_package;
  for (std::string_view component : archive_components(entry.name)) {
    destination /= os::path_from_utf8(component);
  }
  // A trailing separator marks a folder entry. The name has at least one character here, since
  // blank names were refused above.
  if (is_separator(entry.name.back())) return create_dir_all_or_io(destination);

  // An archive may list a file without any entry for its folder.
  VQ_TRY(create_dir_all_or_io(destination.parent_path()));
  auto file = os::File::open(destination, os::File::Mode::WriteTruncate);
  if (!file.ok()) return io_error(destination, std::move(file).error());
  os::File& out = *file;
  auto copied = archive.read_entry(
      index, [&out](const char* data, size_t size) { return out.write(data, size); });
  // Reported with the destination path, whether reading the entry or writing the file failed.
  if (!copied.ok()) return io_error(destination, std::move(copied).error());
  return Ok{};
}

// Unlike the folder route, this writes every entry and may return a folder below `staged_package`,
// since a wrapper folder in the archive is unpacked as it is.
Result<std::filesystem::path> stage_runtime_zip(const std::filesystem::path& package,
                                                const std::filesystem::path& staged_package,
                                                const RuntimeProfile& profile,
                                                std::optional<os::File> hashed) {
  VQ_TRY(create_dir_all_or_io(staged_package));
  {
    // The archive reads through the borrowed handle, so `hashed` must outlive it; the inner block
    // ends the archive before the handle is checked.
    VQ_TRY_ASSIGN(ZipArchive archive,
                  hashed ? ZipArchive::open_borrowed(*hashed) : ZipArchive::open_file(package));
    for (size_t index = 0; index < archive.entries().size(); ++index) {
      VQ_TRY(extract_runtime_entry(archive, index, package, staged_package));
    }
  }
  // Comes after the last read, so that a write during the extraction is noticed as well.
  if (hashed) VQ_TRY(check_hashed_package_unchanged(*hashed, package));
  return find_ue4ss_root(staged_package, profile.install_layout.required_files);
}

}  // namespace

// Takes no lock on the leaf, unlike create_mod_staging_dir.
Result<std::filesystem::path> create_runtime_staging_dir(const std::filesystem::path& win64_dir) {
  return create_staging_leaf(win64_dir /
                             std::filesystem::path(std::string(kRuntimeStagingRootName)));
}

Status validate_runtime_layout_path(std::string_view relative) {
  VQ_TRY(split_runtime_layout_path(relative));
  return Ok{};
}

// Only the first component is compared: "mods/x.lua" is refused, "ue4ss/Mods/x.lua" passes here
// and is left to check_runtime_profile_paths.
Result<std::vector<std::string>> split_runtime_layout_path(std::string_view relative) {
  VQ_TRY_ASSIGN(std::vector<std::string> components, split_safe_relative_path(relative));
  if (!components.empty() && ascii_iequals(components.front(), "Mods")) {
    return invalid_catalog("runtime profiles must not install the UE4SS Mods directory");
  }
  return components;
}

Status validate_runtime_archive_path(std::string_view entry_name) {
  auto unsafe = [&] { return unsafe_package_path(std::string(entry_name)); };
  // Has to come first, since front() needs a character to read.
  if (is_blank(entry_name)) return unsafe();
  if (is_separator(entry_name.front())) return unsafe();
  // On Windows a colon would name a drive ("C:x") or an alternate stream of a file ("x:y").
  if (entry_name.find(':') != std::string_view::npos) return unsafe();
  const std::filesystem::path as_path = os::path_from_utf8(entry_name);
  if (as_path.is_absolute() || as_path.has_root_name() || as_path.has_root_directory()) {
    return unsafe();
  }
  const std::vector<std::string_view> components = archive_components(entry_name);
  for (size_t i = 0; i < components.size(); ++i) {
    // Only the first piece can be ".", because archive_components drops later ones: "./a" is
    // refused and "a/./b" passes.
    if (i == 0 && components[i] == ".") return unsafe();
    // Refused wherever it stands, even in "a/../b", which would stay inside the folder.
    if (components[i] == "..") return unsafe();
    if (has_control_character(components[i])) return unsafe();
    // Extraction would open a device ("COM1") or another file ("x." is "x").
    if (windows_alters_component(components[i])) return unsafe();
  }
  return Ok{};
}

// Stops at the first missing file, so the paths after it are not checked against the rule. With an
// empty list every folder qualifies.
Result<bool> has_required_runtime_files(const std::filesystem::path& folder,
                                        const std::vector<std::string>& required_files) {
  for (const std::string& relative : required_files) {
    VQ_TRY(validate_runtime_layout_path(relative));
    VQ_TRY_ASSIGN(const std::filesystem::path path, join_safe_relative_path(folder, relative));
    if (!exists_following_links(path)) return false;
  }
  return true;
}

Status collect_ue4ss_roots(const std::filesystem::path& folder,
                           const std::vector<std::string>& required_files,
                           std::vector<std::filesystem::path>& roots) {
  auto listed = os::list_dir(folder);
  if (!listed.ok()) return io_error(folder, std::move(listed).error());
  for (const os::DirEntry& entry : *listed) {
    const std::filesystem::path path = folder / os::path_from_utf8(entry.name);
    // Tested before the type filter below, so a link to a file also ends the walk with an error.
    if (entry.type == os::EntryType::Link) return unsafe_package_path(path_text(path));
    if (entry.type != os::EntryType::Directory) continue;
    VQ_TRY_ASSIGN(const bool is_root, has_required_runtime_files(path, required_files));
    if (is_root) {
      // Not descending here keeps a second copy nested inside a root from counting as another
      // root.
      roots.push_back(path);
    } else {
      VQ_TRY(collect_ue4ss_roots(path, required_files, roots));
    }
  }
  return Ok{};
}

Result<std::filesystem::path> find_ue4ss_root(const std::filesystem::path& base,
                                              const std::vector<std::string>& required_files) {
  // When the base qualifies, nothing below it is looked at, neither further copies nor links.
  VQ_TRY_ASSIGN(const bool base_is_root, has_required_runtime_files(base, required_files));
  if (base_is_root) return base;
  std::vector<std::filesystem::path> roots;
  VQ_TRY(collect_ue4ss_roots(base, required_files, roots));
  if (roots.empty()) {
    return invalid_argument("runtime package does not contain the required UE4SS files");
  }
  // Two candidates, say "v1" and "v2" side by side, are refused, as nothing tells which one is
  // meant.
  if (roots.size() > 1) {
    return invalid_argument("runtime package contains multiple possible UE4SS roots");
  }
  return roots.front();
}

Status copy_runtime_file_to_staging(const std::filesystem::path& package_root,
                                    const std::filesystem::path& staged_package,
                                    std::string_view relative) {
  VQ_TRY(validate_runtime_layout_path(relative));
  VQ_TRY_ASSIGN(const std::filesystem::path source,
                join_safe_relative_path(package_root, relative));
  VQ_TRY_ASSIGN(const std::filesystem::path destination,
                join_safe_relative_path(staged_package, relative));
  // Refuses a source that is itself a link, although the existence checks before it follow links
  // and count such a file as present.
  return copy_file_or_tree(source, destination);
}

Result<std::filesystem::path> stage_runtime_package(const std::filesystem::path& package,
                                                    const std::filesystem::path& staged_package,
                                                    const RuntimeProfile& profile,
                                                    std::optional<os::File> hashed) {
  // A hashed package was a file when it was opened; what the path names now
  // does not count.
  if (hashed) {
    // The name alone decides for a hashed package; with another extension it falls through to the
    // error at the end.
    if (has_zip_extension(package)) {
      return stage_runtime_zip(package, staged_package, profile, std::move(hashed));
    }
  } else if (auto info = os::stat(package); info.ok()) {
    // stat follows links, so a link to a folder is staged as that folder. A path that cannot be
    // read reaches the same final error as one of the wrong type.
    if (info->type == os::EntryType::Directory) {
      return stage_runtime_folder(package, staged_package, profile);
    }
    if (info->type == os::EntryType::File && has_zip_extension(package)) {
      return stage_runtime_zip(package, staged_package, profile, std::nullopt);
    }
  }
  return invalid_argument("runtime package must be a directory or .zip file: " +
                          path_text(package));
}

Status check_required_runtime_files(const std::filesystem::path& staged_root,
                                    const RuntimeProfile& profile) {
  const RuntimeInstallLayout& layout = profile.install_layout;
  for (const std::string& relative : layout.required_files) {
    VQ_TRY(validate_runtime_layout_path(relative));
    VQ_TRY_ASSIGN(const std::filesystem::path path, join_safe_relative_path(staged_root, relative));
    if (!exists_following_links(path)) {
      return invalid_argument("runtime package is missing required file: " + relative);
    }
  }
  for (const std::string& relative : layout.optional_files) {
    // Missing optional files are accepted, but their paths must still pass the rule.
    VQ_TRY(validate_runtime_layout_path(relative));
  }
  return Ok{};
}

}  // namespace vq
