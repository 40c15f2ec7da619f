// ManagerError: the one error type of the system, and its display text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "base/http_error.h"
#include "base/result.h"
#include "os/io_error.h"

namespace vq {

// A JSON reading fault and where it was found (1-based line, byte column).
struct JsonReadError {
  std::string description;
  uint64_t line = 0;
  uint64_t column = 0;
};
// "{description} at line {line} column {column}"
std::string format_json_read_error(const JsonReadError& error);

// The ZIP reader's failure; its text is shown unchanged after the path.
struct ZipError {
  std::string message;
};

struct ManagerError;

namespace err {
struct Io {
  std::filesystem::path path;
  os::IoError source;
};
struct InvalidJson {
  std::filesystem::path path;
  JsonReadError source;
};
struct InvalidArgument {
  std::string message;
};
struct InvalidCatalog {
  std::string message;
};
struct InvalidManifest {
  std::string message;
};
struct HashMismatch {
  std::filesystem::path path;
  std::string expected;
  std::string actual;
};
struct DownloadFailed {
  std::string url;
  HttpError source;
};
struct InstallRolledBack {
  std::string operation;
  std::string rollback;
  std::unique_ptr<ManagerError> source;
};
struct RollbackFailed {
  std::string operation;
  std::unique_ptr<ManagerError> source;
  std::unique_ptr<ManagerError> rollback_error;
};
struct UnsafePackagePath {
  std::string path;
};
struct InvalidZip {
  std::filesystem::path path;
  ZipError source;
};
}  // namespace err

// The eleven kinds, in their fixed order. An error is a small owned value:
// it is moved up the call chain, never shared.
struct ManagerError {
  using Variant = std::variant<err::Io, err::InvalidJson, err::InvalidArgument, err::InvalidCatalog,
                               err::InvalidManifest, err::HashMismatch, err::DownloadFailed,
                               err::InstallRolledBack, err::RollbackFailed, err::UnsafePackagePath,
                               err::InvalidZip>;
  Variant v;

  template <class K>
  bool is() const {
    return std::holds_alternative<K>(v);
  }
  template <class K>
  const K* as() const {
    return std::get_if<K>(&v);
  }
  template <class K>
  K* as() {
    return std::get_if<K>(&v);
  }
};

ManagerError io_error(const std::filesystem::path& path, os::IoError source);
ManagerError invalid_zip_error(const std::filesystem::path& path, ZipError source);
ManagerError invalid_json_error(const std::filesystem::path& path, JsonReadError source);
ManagerError invalid_argument(std::string message);
ManagerError invalid_catalog(std::string message);
ManagerError invalid_manifest(std::string message);
ManagerError unsafe_package_path(std::string path);
ManagerError hash_mismatch(const std::filesystem::path& path, std::string expected,
                           std::string actual);
ManagerError download_failed(std::string url, HttpError source);
ManagerError install_rolled_back(std::string operation, std::string rollback, ManagerError source);
ManagerError rollback_failed(std::string operation, ManagerError source,
                             ManagerError rollback_error);

// A deep copy (errors are move-only because of their owned inner errors).
ManagerError clone_error(const ManagerError& error);

// The display text of an error; it is also the report's "message".
std::string format_manager_error(const ManagerError& error);

// A path as UTF-8 text, exactly as it was built; unshowable parts become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace vq
