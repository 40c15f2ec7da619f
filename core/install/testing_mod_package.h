// Test helpers for the mod package tests: manifest texts, package folders
// and ZIP packages, a snapshot of a folder tree, and error texts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/install/testing_game_root.h"
#include "core/model/errors.h"
#include "base/result.h"
#include "os/fs.h"
#include "os/utf.h"
#include "tests/support/zip_writer.h"

namespace vq::testing {

// A manifest that validates: a mod other than the framework depends on it
// and loads after it. `entrypoint` is required unless marked optional.
inline std::string manifest_text(std::string_view id, std::string_view version = "1.0.0",
                                 std::string_view entrypoint = "Scripts/main.lua",
                                 bool optional = false) {
  std::string text = "{\"id\": \"" + std::string(id) + "\", \"name\": \"Name of " +
                     std::string(id) + "\", \"version\": \"" + std::string(version) +
                     "\", \"targetGameBuild\": \"1\", \"entrypoints\": [{\"type\": \"ue4ss-lua\", "
                     "\"path\": \"" +
                     std::string(entrypoint) + "\"" + (optional ? ", \"optional\": true" : "") +
                     "}]";
  if (id != "velquarra.framework") {
    text +=
        ", \"dependencies\": {\"velquarra.framework\": \">=0.3.0\"}, \"loadAfter\": "
        "[\"velquarra.framework\"]";
  }
  return text + "}";
}

// A mod folder with a manifest and its entrypoint file.
inline void write_mod_folder(const std::filesystem::path& dir, std::string_view id,
                             std::string_view version = "1.0.0") {
  ScratchRoot::write(dir / "manifest.json", manifest_text(id, version));
  ScratchRoot::write(dir / "Scripts" / "main.lua", "print('" + std::string(id) + "')");
}

// Entries of a mod at `prefix` ("" for the archive root, else "Name/").
inline std::vector<TestEntry> mod_entries(const std::string& prefix, std::string_view id,
                                          std::string_view version = "1.0.0") {
  return {
      TestEntry{.name = prefix + "manifest.json", .data = manifest_text(id, version)},
      TestEntry{.name = prefix + "Scripts/", .data = ""},
      TestEntry{.name = prefix + "Scripts/main.lua",
                .data = "print('" + std::string(id) + "')",
                .method = kZipMethodDeflate},
  };
}

inline void write_zip(const std::filesystem::path& path, const std::vector<TestEntry>& entries) {
  ScratchRoot::write(path, build_zip(TestArchive{.entries = entries}));
}

// Every entry below `dir` by relative path ("/"-separated): file contents,
// "<dir>" for folders, "<link>" for links. Links are not followed.
inline void snapshot_into(const std::filesystem::path& dir, const std::string& prefix,
                          std::map<std::string, std::string>& out) {
  auto listed = os::list_dir(dir);
  if (!listed.ok()) {
    ADD_FAILURE() << "cannot list " << dir.string();
    return;
  }
  for (const os::DirEntry& entry : *listed) {
    const std::string relative = prefix + entry.name;
    const std::filesystem::path path = dir / os::path_from_utf8(entry.name);
    if (entry.type == os::EntryType::Directory) {
      out[relative] = "<dir>";
      snapshot_into(path, relative + "/", out);
    } else if (entry.type == os::EntryType::Link) {
      out[relative] = "<link>";
    } else {
      out[relative] = ScratchRoot::read(path);
    }
  }
}
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  snapshot_into(dir, "", out);
  return out;
}

// "ok", or "<Kind>: <payload>" for the kinds the install produces.
inline std::string install_error_text(const ManagerError& e) {
  if (const auto* a = e.as<err::InvalidArgument>()) return "InvalidArgument: " + a->message;
  if (const auto* m = e.as<err::InvalidManifest>()) return "InvalidManifest: " + m->message;
  if (const auto* u = e.as<err::UnsafePackagePath>()) return "UnsafePackagePath: " + u->path;
  if (const auto* z = e.as<err::InvalidZip>()) return "InvalidZip: " + path_text(z->path);
  if (const auto* i = e.as<err::Io>()) return "Io: " + path_text(i->path);
  return "other: " + format_manager_error(e);
}
template <class T>
std::string install_error_text(const BasicResult<T, ManagerError>& result) {
  return result.ok() ? "ok" : install_error_text(result.error());
}

}  // namespace vq::testing
