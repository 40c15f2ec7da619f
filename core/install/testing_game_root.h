// Test helper: a scratch game install root (removed with everything in it),
// whole-file reads and writes of fixture files, and links to folders.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/fs.h"
#include "tests/support/temp_dir.h"

namespace vq::testing {

// A symbolic link to a folder, or a junction where links need privileges.
inline bool make_folder_link(const std::filesystem::path& target,
                             const std::filesystem::path& link) {
  if (os::create_symlink(target, link, true).ok()) return true;
#ifdef _WIN32
  return os::create_junction(target, link).ok();
#else
  return false;
#endif
}

class ScratchRoot {
 public:
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path win64() const { return root() / "Quendrix" / "Binaries" / "Win64"; }
  std::filesystem::path mods() const { return win64() / "Mods"; }
  std::filesystem::path mods_txt() const { return mods() / "mods.txt"; }

  // Writes `bytes` at `path` (parents created).
  static void write(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Another program writing the file in place: its own bytes again, after a
  // pause that lets a coarse file clock move on. False when the write was
  // refused (a file held against writers on Windows). No OS-layer call, so
  // that a fault hook may run it.
  static bool rewrite_in_place(const std::filesystem::path& path) {
    const std::string bytes = read(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    return out.good();
  }

 private:
  TempDir dir_;
};

// Whether one of the path's components is exactly `component`.
inline bool path_has_component(const std::filesystem::path& path, std::string_view component) {
  for (const std::filesystem::path& part : path) {
    if (part == std::filesystem::path(std::string(component))) return true;
  }
  return false;
}

// What another program may do to a package between its SHA-256 check and
// its staging: rename another file over it, or write it again in place.
struct PackageInterference {
  const char* label;
  os::FsOp op;                // just before the first such call under the staging root
  std::function<bool()> act;  // true when the other program got its way
};

inline std::vector<PackageInterference> package_interferences(const std::filesystem::path& package,
                                                              const std::filesystem::path& other) {
  return {
      {"renamed over before staging", os::FsOp::CreateDir,
       [package, other] {
         std::error_code error;
         std::filesystem::rename(other, package, error);
         return !error;
       }},
      // The same bytes again, so that only the check can tell: other bytes
      // the archive's CRC-32 values would mostly catch, but those are easy
      // to match.
      {"rewritten in place while staging", os::FsOp::Open,
       [package] { return ScratchRoot::rewrite_in_place(package); }},
  };
}

}  // namespace vq::testing
