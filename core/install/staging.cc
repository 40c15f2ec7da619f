/*
 * Fills a staging leaf from a mod package and finds the mod inside it by its manifest. The leaf is
 * created and locked first, then stage_mod_package copies a folder or unpacks a ZIP into a
 * destination, and locate_package_manifest picks the mod's root and the folder name it is to get.
 * Both ways of filling check an entry's relative path before writing it and refuse links. Calls
 * share nothing but the file system and the values handed over, and the runtime staging uses the
 * same leaf, copy and hash-check helpers. A copy or extraction that fails partway leaves its
 * output in place.
 */
#include "core/install/staging.h"

#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

#include "core/archive/zip_reader.h"
#include "core/install/mod_folder_name.h"
#include "core/model/paths.h"
#include "core/model/rules.h"
#include "os/fs.h"
#include "os/lock.h"
#include "os/process.h"
#include "os/utf.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kManifestFileName = "manifest.json";

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The text of a native name when it is valid Unicode, none otherwise.
template <class Native>
std::optional<std::string> strict_utf8_native(const Native& native) {
  // Native names are wchar_t on Windows and char elsewhere. The branch not taken is discarded only
  // because this is a template; in a plain function both would have to compile.
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
    return os::wide_to_utf8(native);
  } else {
    if (!os::is_valid_utf8(native)) return std::nullopt;
    return std::string(native);
  }
}

std::optional<std::string> strict_utf8(const fs::path& path) {
  return strict_utf8_native(path.native());
}

// The text of a native name with every invalid sequence replaced.
template <class Native>
std::string lossy_utf8_native(const Native& native) {
  // Meant for messages: once a sequence is replaced, the text no longer names the file on disk.
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
    return os::wide_to_utf8_lossy(native);
  } else {
    return os::utf8_lossy(native);
  }
}

// The last name of a path the way a user means it: trailing separators and
// "." components do not count; a root, a drive or a final ".." is no name.
std::optional<fs::path> final_name(const fs::path& path) {
  // "mods/pack/." and "mods/pack/" both give "pack", "./pack" gives "pack" too, while "mods/..",
  // "." and a bare root give none.
  std::optional<fs::path> last;
  for (const fs::path& component : path.relative_path()) {
    if (component.empty()) continue;
    if (component == "." && last.has_value()) continue;
    last = component;
  }
  if (!last.has_value() || *last == "." || *last == "..") return std::nullopt;
  return last;
}

Status create_dir_all_or_io(const fs::path& path) {
  auto created = os::create_dir_all(path);
  if (!created.ok()) return io_error(path, std::move(created).error());
  return Ok{};
}

// Neither copied nor opened out of a package: a link, and a FIFO, socket or
// device, which opening would block on or read without end.
bool is_link_or_special(os::EntryType type) {
  return type == os::EntryType::Link || type == os::EntryType::Other;
}

bool has_zip_extension(const fs::path& package) {
  const std::string extension = os::path_to_utf8(package.filename().extension());
  // The length counts the dot and is tested first, because substr(1) on an empty view would throw.
  // A file called just ".zip" has no extension for std::filesystem and does not match.
  return extension.size() == 4 && ascii_iequals(std::string_view(extension).substr(1), "zip");
}

Result<fs::path> canonical_or_io(const fs::path& path) {
  auto resolved = os::canonical_path(path);
  if (!resolved.ok()) return io_error(path, std::move(resolved).error());
  return std::move(resolved).value();
}

// Component-wise: `inner` equals `outer` or lies below it.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  // "/a/b/c" lies within "/a/b", but "/a/bc" does not, since whole components are compared. The
  // comparison is by exact text, so both paths should be resolved beforehand.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
    ++i;
  }
  return true;
}

// Whether `folder` or one of its existing ancestors is the very folder
// `source` (same volume and file id). Catches the spellings a text compare
// misses on Windows: another letter case, a short 8.3 name.
bool has_ancestor_entity(const fs::path& folder, const fs::path& source) {
  fs::path current = folder;
  for (;;) {
    // A failed comparison is passed over, because the folder may not exist yet; the climb then
    // goes on with its parent.
    auto same = os::same_entity(current, source);
    if (same.ok() && *same) return true;
    fs::path parent = current.parent_path();
    // The parent of a root is the root itself, so without this test the loop would not end.
    if (parent.empty() || parent == current) return false;
    current = std::move(parent);
  }
}

// The folder names a destination may never take: hidden folders are never
// read as mods (the staging root is one), and "mods.txt" is the mods list.
Status validate_destination_folder_name(std::string_view folder) {
  VQ_TRY(validate_mod_folder_name(folder));
  // Checked on top of the general folder name rule, and only for a name a mod is to be installed
  // under.
  if (folder.front() == '.' || ascii_iequals(folder, "mods.txt")) {
    return unsafe_package_path(std::string(folder));
  }
  return Ok{};
}

// The relative path ("/"-separated, invalid characters replaced) of the first
// entry of `current` whose name is not valid Unicode, if there is one. The
// listing refuses such a folder as a whole; the package rule wants the name.
std::optional<std::string> first_invalid_name(const fs::path& current,
                                              const std::string& relative_prefix) {
  std::error_code code;
  // Walks the folder with the standard iterator, as os::list_dir has already failed on it. If this
  // fails too, the loop ends with no name and the caller reports its own listing error.
  for (fs::directory_iterator it(current, code), end; !code && it != end; it.increment(code)) {
    const fs::path name = it->path().filename();
    const auto& native = name.native();
    if (strict_utf8_native(native).has_value()) continue;
    std::string relative = lossy_utf8_native(native);
    if (!relative_prefix.empty()) relative = relative_prefix + "/" + relative;
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    return relative;
  }
  return std::nullopt;
}

// Recurses with a growing `relative_prefix` while `destination` stays the top folder, so each path
// is checked and joined as a whole: prefix "a" and entry "b.txt" become "a/b.txt" below
// `destination`.
Status copy_tree_entries(const fs::path& current, const std::string& relative_prefix,
                         const fs::path& destination) {
  auto listed = os::list_dir(current);
  if (!listed.ok()) {
    // The listing gives this kind for a name that is not valid Unicode. Naming the entry tells the
    // user more than an error for the whole folder.
    if (listed.error().kind == os::IoKind::InvalidData) {
      if (auto invalid = first_invalid_name(current, relative_prefix)) {
        return unsafe_package_path(*std::move(invalid));
      }
    }
    return io_error(current, std::move(listed).error());
  }
  for (const os::DirEntry& entry : *listed) {
    const fs::path source = current / os::path_from_utf8(entry.name);
    std::string relative =
        relative_prefix.empty() ? entry.name : relative_prefix + "/" + entry.name;
    relative = os::utf8_lossy(relative);
    for (char& c : relative) {
      // Where "\" is an ordinary character in names, it still turns into a separator here, so that
      // "..\x" is judged as "../x" and refused by the rule below.
      if (c == '\\') c = '/';
    }
    VQ_TRY(validate_safe_relative_path(relative));
    // Following a link would bring in content from outside the package.
    if (is_link_or_special(entry.type)) return unsafe_package_path(relative);
    VQ_TRY_ASSIGN(const fs::path target, join_safe_relative_path(destination, relative));
    if (entry.type == os::EntryType::Directory) {
      // Created before descending, so that empty folders are kept in the copy.
      VQ_TRY(create_dir_all_or_io(target));
      VQ_TRY(copy_tree_entries(source, relative, destination));
      continue;
    }
    VQ_TRY(create_dir_all_or_io(target.parent_path()));
    auto copied = os::copy_file(source, target);
    if (!copied.ok()) return io_error(source, std::move(copied).error());
  }
  return Ok{};
}

ManagerError package_read_as_zip_error(const fs::path& package, const os::IoError& error) {
  return invalid_zip_error(package, ZipError{os::io_error_text(error)});
}

// Unpacks one entry under the safe-path rule, which is stricter than the one for runtime archives.
// The name and the symlink test both come before the first write, so a refused entry leaves
// nothing behind, though entries before it stay on disk.
Status extract_zip_entry(ZipArchive& archive, size_t index, const fs::path& package,
                         const fs::path& destination) {
  auto opened = archive.open_entry(index);
  if (!opened.ok()) {
    // Whatever stopped the reader, an entry that cannot be opened is a
    // fault of the archive.
    if (const auto* io = opened.error().as<err::Io>()) {
      return package_read_as_zip_error(package, io->source);
    }
    return std::move(opened).error();
  }
  const ZipEntry& entry = *opened;
  VQ_TRY(validate_safe_relative_path(entry.name));
  if (zip_entry_is_symlink(entry)) return unsafe_package_path(entry.name);
  VQ_TRY_ASSIGN(const fs::path target, join_safe_relative_path(destination, entry.name));
  // A name ending in a separator is a folder entry and has no content to write.
  if (!entry.name.empty() && is_separator(entry.name.back())) {
    return create_dir_all_or_io(target);
  }
  // The archive need not hold an entry for each folder its files lie in.
  VQ_TRY(create_dir_all_or_io(target.parent_path()));
  auto file = os::File::open(target, os::File::Mode::WriteTruncate);
  if (!file.ok()) return io_error(target, std::move(file).error());
  os::File& out = *file;
  auto copied = archive.read_entry(
      index, [&out](const char* data, size_t size) { return out.write(data, size); });
  if (!copied.ok()) return io_error(target, std::move(copied).error());
  return Ok{};
}

ManagerError staging_root_is_a_link(const fs::path& root) {
  return io_error(
      root, os::make_io_error(os::IoKind::Other,
                              "a staging folder must be a real folder, not a link or junction"));
}

Status extract_zip_package(const fs::path& package, const fs::path& destination,
                           std::optional<os::File> hashed) {
  VQ_TRY(create_dir_all_or_io(destination));
  {
    // With `hashed`, the archive borrows the handle instead of opening the path again, so the
    // bytes unpacked come from the very file that was hashed. The block ends the archive before
    // the handle is examined.
    VQ_TRY_ASSIGN(ZipArchive archive,
                  hashed ? ZipArchive::open_borrowed(*hashed) : ZipArchive::open_file(package));
    for (size_t index = 0; index < archive.entries().size(); ++index) {
      VQ_TRY(extract_zip_entry(archive, index, package, destination));
    }
  }
  // Has to follow the last read; checked earlier, a write during the extraction would go
  // unnoticed.
  return hashed ? check_hashed_package_unchanged(*hashed, package) : Ok{};
}

}  // namespace

Result<std::string> staging_leaf_name() {
  const int64_t nanos = os::unix_time_nanos();
  // A negative time would put a second dash into the name, as in "12--5", which
  // is_staging_leaf_name does not recognise.
  if (nanos < 0) {
    return invalid_argument("system clock error: the clock reads before 1970-01-01 UTC");
  }
  // Process 4242 gets a name such as "4242-1700000000000000000", so processes running side by side
  // do not collide.
  return std::to_string(os::process_id()) + "-" + std::to_string(nanos);
}

Result<fs::path> create_staging_leaf(const fs::path& root) {
  // A link or junction here would take the staged package, and the backups
  // of the player's own files, wherever it points. Looked at before the
  // root is created too: one that dangles or names a file would otherwise
  // fail as "already exists", which says nothing of the link.
  if (auto before = os::lstat(root); before.ok() && before->type == os::EntryType::Link) {
    return staging_root_is_a_link(root);
  }
  VQ_TRY(create_dir_all_or_io(root));
  // Looked at a second time because the root may have changed since the first look, and creating
  // folders can succeed on a link that leads to an existing one. lstat reports the link itself.
  auto info = os::lstat(root);
  if (!info.ok()) return io_error(root, std::move(info).error());
  if (info->type != os::EntryType::Directory) return staging_root_is_a_link(root);
  VQ_TRY_ASSIGN(const std::string name, staging_leaf_name());
  const fs::path leaf = root / fs::path(name);
  // Creates this one folder and fails if it exists, so a leaf is never shared with an earlier
  // staging.
  auto created = os::create_dir(leaf);
  if (!created.ok()) return io_error(leaf, std::move(created).error());
  return leaf;
}

// The returned value carries the leaf's lock along with its path, so the caller must keep it for
// as long as the leaf is in use.
Result<ModStagingLeaf> create_mod_staging_dir(const fs::path& mods_dir) {
  const fs::path root = mods_dir / fs::path(std::string(kModStagingRootName));
  // Creates the Mods folder too if it is missing, which has to happen before that folder can be
  // locked.
  VQ_TRY(create_dir_all_or_io(root));
  // Held until the function returns, by which time the leaf has its own lock. Whoever takes the
  // Mods lock before looking at leaves therefore does not meet one that is still being set up.
  auto mods_lock = os::FolderLock::acquire(mods_dir);
  if (!mods_lock.ok()) return io_error(mods_dir, std::move(mods_lock).error());
  VQ_TRY_ASSIGN(fs::path leaf, create_staging_leaf(root));
  auto leaf_lock = os::FolderLock::acquire(leaf);
  if (!leaf_lock.ok()) {
    // Unlocked, the leaf would pass for a dead run's.
    (void)os::remove_dir(leaf);
    return io_error(leaf, std::move(leaf_lock).error());
  }
  return ModStagingLeaf{std::move(leaf), std::move(leaf_lock).value()};
}

bool is_staging_leaf_name(std::string_view name) {
  // Splits at the first dash: "12-34" is a leaf name, "12-3-4" is not, as its second part holds a
  // dash. Empty halves are refused here because the digit test below would accept them.
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return false;
  const auto digits = [](std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

std::optional<PackageKind> package_kind(const fs::path& package) {
  auto info = os::stat(package);
  if (!info.ok()) return std::nullopt;
  // The type goes before the name, so a folder called "x.zip" is still a folder package.
  if (info->type == os::EntryType::Directory) return PackageKind::Directory;
  if (info->type != os::EntryType::File) return std::nullopt;
  if (has_zip_extension(package)) return PackageKind::Zip;
  return std::nullopt;
}

Result<std::string> package_folder_name(const fs::path& package) {
  const std::optional<fs::path> last = final_name(package);
  std::optional<std::string> name;
  if (last.has_value()) {
    // Only a file loses its extension: "Cool.Mod.zip" gives "Cool.Mod", and a folder "Cool.Mod"
    // keeps its full name. A name that is not valid Unicode gives no text and fails below, rather
    // than being altered.
    name = os::is_file(package) ? strict_utf8(last->stem()) : strict_utf8(*last);
  }
  if (!name.has_value() || name->empty()) {
    return invalid_argument("package path has no usable name");
  }
  VQ_TRY(validate_mod_folder_name(*name));
  return *std::move(name);
}

Status stage_mod_package(const fs::path& package, const fs::path& destination,
                         std::optional<os::File> hashed) {
  // A hashed package was a file when it was opened; what the path names now
  // does not count.
  const std::optional<PackageKind> kind =
      hashed ? (has_zip_extension(package) ? std::optional(PackageKind::Zip) : std::nullopt)
             : package_kind(package);
  if (kind == PackageKind::Directory) return copy_package_directory(package, destination);
  // The handle moves on into the extraction, which reads it and then checks it. For a package that
  // is not hashed it is empty, and the extraction opens the path.
  if (kind == PackageKind::Zip) {
    return extract_zip_package(package, destination, std::move(hashed));
  }
  return invalid_argument("local package must be a directory or .zip file: " + path_text(package));
}

// Works only on the handle opened for the hash, so callers must keep that handle and call this
// after their last read. A file that changed is reported as an `Io` error with the package path,
// like a failed check.
Status check_hashed_package_unchanged(os::File& hashed, const fs::path& package) {
  auto unchanged = hashed.unchanged_since_open();
  if (!unchanged.ok()) return io_error(package, std::move(unchanged).error());
  if (!*unchanged) {
    return io_error(package, os::make_io_error(os::IoKind::InvalidData,
                                               "the package changed after its sha256 was checked"));
  }
  return Ok{};
}

// Refuses a destination inside the source before creating it. Copying "pkg" to "pkg/stage/x" would
// otherwise list the folder it is filling and copy its own output.
Status copy_package_directory(const fs::path& source, const fs::path& destination) {
  VQ_TRY_ASSIGN(const fs::path resolved_source, canonical_or_io(source));
  fs::path target = destination;
  // "leaf/package/" has an empty filename; its parent_path is "leaf/package", the same folder
  // without the separator.
  if (target.filename().empty() && target.has_relative_path()) target = target.parent_path();
  const fs::path parent = target.parent_path();
  if (parent.empty() || parent == target) {
    return invalid_argument("staging destination has no parent");
  }
  const std::optional<fs::path> name = final_name(target);
  // For "leaf/." the filename is "." but final_name gives "leaf"; the mismatch is refused, since
  // the parent taken above would belong to another folder than the name.
  if (!name.has_value() || target.filename() != *name) {
    return invalid_argument("staging destination has no name");
  }
  // The destination itself may not exist yet, so its parent is resolved and the name appended.
  VQ_TRY_ASSIGN(const fs::path resolved_parent, canonical_or_io(parent));
  const fs::path resolved_destination = resolved_parent / *name;
  // The text comparison is the cheap one; the second goes by file identity and catches other
  // spellings of the same folder.
  if (lies_within(resolved_destination, resolved_source) ||
      has_ancestor_entity(resolved_destination, resolved_source)) {
    return invalid_argument("staging destination is inside package source: " + path_text(source));
  }
  VQ_TRY(create_dir_all_or_io(destination));
  // Passing the source as both root and current folder starts the copy with an empty prefix.
  return copy_package_tree(source, source, destination);
}

Status copy_package_tree(const fs::path& root, const fs::path& current,
                         const fs::path& destination) {
  std::string prefix;
  // Copying "pkg/sub" with root "pkg" gives the prefix "sub", so the entries land below
  // `destination`/sub.
  if (current != root) prefix = os::path_to_utf8(current.lexically_relative(root));
  // Two spellings of one folder, such as "pkg" and "pkg/", compare as different but are "."
  // relative to each other, which means no prefix.
  if (prefix == ".") prefix.clear();
  return copy_tree_entries(current, prefix, destination);
}

// Goes on below a folder that already has a manifest, so nested ones are all found, outer before
// inner. Links are not entered, as their type is not Directory.
Status find_manifest_dirs(const fs::path& folder, std::vector<fs::path>& found) {
  if (os::is_file(folder / kManifestFileName)) found.push_back(folder);
  auto listed = os::list_dir(folder);
  if (!listed.ok()) return io_error(folder, std::move(listed).error());
  for (const os::DirEntry& entry : *listed) {
    if (entry.type != os::EntryType::Directory) continue;
    VQ_TRY(find_manifest_dirs(folder / os::path_from_utf8(entry.name), found));
  }
  return Ok{};
}

Result<LocatedManifest> locate_package_manifest(const fs::path& staged_package,
                                                std::string_view package_name,
                                                const std::optional<std::string>& expected_id,
                                                const std::optional<std::string>& expected_version,
                                                const std::optional<std::string>& expected_folder) {
  std::vector<fs::path> candidates;
  // A known id can single out the mod at any depth. Without one, only the package's top folder
  // counts or, failing that, the folders directly inside it.
  if (expected_id.has_value()) {
    VQ_TRY(find_manifest_dirs(staged_package, candidates));
  } else if (os::is_file(staged_package / kManifestFileName)) {
    candidates.push_back(staged_package);
  } else {
    auto listed = os::list_dir(staged_package);
    if (!listed.ok()) return io_error(staged_package, std::move(listed).error());
    for (const os::DirEntry& entry : *listed) {
      if (entry.type != os::EntryType::Directory) continue;
      const fs::path folder = staged_package / os::path_from_utf8(entry.name);
      if (os::is_file(folder / kManifestFileName)) candidates.push_back(folder);
    }
  }

  std::vector<std::pair<fs::path, ModManifest>> kept;
  for (const fs::path& candidate : candidates) {
    // Each candidate is parsed in turn, so a broken manifest fails the package even if another one
    // would match.
    VQ_TRY_ASSIGN(ModManifest manifest, load_mod_manifest_from_file(candidate / kManifestFileName));
    if (expected_id.has_value() && manifest.id != *expected_id) continue;
    // Another id is skipped, but the right id in the wrong version is an error: the package is not
    // the one the catalog describes.
    if (expected_version.has_value() && manifest.version != *expected_version) {
      return invalid_manifest("manifest " + manifest.id + " version " + manifest.version +
                              " does not match catalog version " + *expected_version);
    }
    kept.emplace_back(candidate, std::move(manifest));
  }
  if (kept.empty()) {
    return invalid_argument("package does not contain " +
                            (expected_id.has_value() ? *expected_id : "a mod manifest"));
  }
  if (kept.size() > 1) return invalid_argument("package contains multiple matching mod manifests");

  // Bound by reference, so the moves at the end take the values out of `kept`, which is not used
  // after that.
  auto& [mod_root, manifest] = kept.front();
  std::string folder;
  if (expected_folder.has_value()) {
    folder = *expected_folder;
  } else if (mod_root == staged_package) {
    folder = std::string(package_name);
  } else {
    VQ_TRY_ASSIGN(folder, mod_folder_name_from_dir(mod_root));
  }
  // Applied whichever way the name was obtained, including one passed in by the caller.
  VQ_TRY(validate_destination_folder_name(folder));
  return LocatedManifest{std::move(manifest), std::move(mod_root), std::move(folder)};
}

// Keeps the whole last component, dots included, since a folder has no extension to drop:
// "Cool.Mod" stays as it is.
Result<std::string> mod_folder_name_from_dir(const fs::path& folder) {
  const std::optional<fs::path> last = final_name(folder);
  std::optional<std::string> name;
  if (last.has_value()) name = strict_utf8(*last);
  if (!name.has_value() || name->empty()) {
    return invalid_argument("mod path has no folder name: " + path_text(folder));
  }
  VQ_TRY(validate_mod_folder_name(*name));
  return *std::move(name);
}

Status check_entrypoints_exist(const ModManifest& manifest, const fs::path& mod_root) {
  for (const ModEntrypoint& entrypoint : manifest.entrypoints) {
    VQ_TRY_ASSIGN(const fs::path path, join_safe_relative_path(mod_root, entrypoint.path));
    // Skipped only after the join, so an optional entrypoint may be missing but must not have an
    // unsafe path.
    if (entrypoint.optional) continue;
    if (!os::stat(path).ok()) {
      return invalid_manifest("entrypoint path not found: " + entrypoint.path);
    }
  }
  return Ok{};
}

// A link counts as existing even if its target is gone. A failed check is an error and not
// "false", so callers do not take an unreadable path for a free one.
Result<bool> path_exists(const fs::path& path) {
  auto exists = os::exists_no_follow(path);
  if (!exists.ok()) return io_error(path, std::move(exists).error());
  return *exists;
}

Status remove_path_if_exists(const fs::path& path) {
  auto info = os::lstat(path);
  if (!info.ok()) {
    // Absence is success, so the call can be repeated. lstat is what lets a dangling link be seen
    // and removed instead of passing for absent.
    if (info.error().kind == os::IoKind::NotFound) return Ok{};
    return io_error(path, std::move(info).error());
  }
  // A folder goes with its tree; a file or a link of any kind goes alone.
  // remove_tree never enters or follows a link, at the top or below it.
  auto removed = os::remove_tree(path);
  if (!removed.ok()) return io_error(path, std::move(removed).error());
  return Ok{};
}

Status copy_file_or_tree(const fs::path& source, const fs::path& destination) {
  auto info = os::lstat(source);
  if (!info.ok()) return io_error(source, std::move(info).error());
  // Only `source` itself is tested here; links further down in a folder are refused by the tree
  // copy.
  if (is_link_or_special(info->type)) return unsafe_package_path(path_text(source));
  if (info->type == os::EntryType::Directory) return copy_package_directory(source, destination);
  // A bare file name has no parent, and there is then no folder to create.
  if (destination.has_parent_path()) VQ_TRY(create_dir_all_or_io(destination.parent_path()));
  auto copied = os::copy_file(source, destination);
  if (!copied.ok()) return io_error(source, std::move(copied).error());
  return Ok{};
}

}  // namespace vq
