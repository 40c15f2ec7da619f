/*
 * Builds, copies and prints ManagerError values. The factory functions wrap their arguments in one
 * err alternative of the variant, moving whatever they took by value. clone_error and
 * format_manager_error then visit that variant and pick a branch by its type at compile time. Both
 * call themselves again, through clone_inner and inner_text, for the two kinds that own further
 * errors, so they go as deep as the errors are nested.
 */
#include "core/model/errors.h"

#include <type_traits>

#include "os/utf.h"

namespace vq {

std::string format_json_read_error(const JsonReadError& error) {
  return error.description + " at line " + std::to_string(error.line) + " column " +
         std::to_string(error.column);
}

ManagerError io_error(const std::filesystem::path& path, os::IoError source) {
  return ManagerError{err::Io{path, std::move(source)}};
}

ManagerError invalid_zip_error(const std::filesystem::path& path, ZipError source) {
  return ManagerError{err::InvalidZip{path, std::move(source)}};
}

ManagerError invalid_json_error(const std::filesystem::path& path, JsonReadError source) {
  return ManagerError{err::InvalidJson{path, std::move(source)}};
}

ManagerError invalid_argument(std::string message) {
  return ManagerError{err::InvalidArgument{std::move(message)}};
}

ManagerError invalid_catalog(std::string message) {
  return ManagerError{err::InvalidCatalog{std::move(message)}};
}

ManagerError invalid_manifest(std::string message) {
  return ManagerError{err::InvalidManifest{std::move(message)}};
}

ManagerError unsafe_package_path(std::string path) {
  return ManagerError{err::UnsafePackagePath{std::move(path)}};
}

ManagerError hash_mismatch(const std::filesystem::path& path, std::string expected,
                           std::string actual) {
  return ManagerError{err::HashMismatch{path, std::move(expected), std::move(actual)}};
}

ManagerError download_failed(std::string url, HttpError source) {
  return ManagerError{err::DownloadFailed{std::move(url), std::move(source)}};
}

// The cause goes to the heap because a ManagerError cannot hold another one by value. The pointer
// is set here in every case, so a null source can only arise later, for instance by moving from
// the error.
ManagerError install_rolled_back(std::string operation, std::string rollback, ManagerError source) {
  return ManagerError{err::InstallRolledBack{std::move(operation), std::move(rollback),
                                             std::make_unique<ManagerError>(std::move(source))}};
}

// The two errors share a type, so the compiler will not notice swapped arguments: first the
// failure of the operation, then the failure of undoing it.
ManagerError rollback_failed(std::string operation, ManagerError source,
                             ManagerError rollback_error) {
  return ManagerError{
      err::RollbackFailed{std::move(operation), std::make_unique<ManagerError>(std::move(source)),
                          std::make_unique<ManagerError>(std::move(rollback_error))}};
}

namespace {

// Calls back into clone_error, which gives each level of nesting its own allocation. Null stays
// null, so a moved-from wrapper can still be cloned.
std::unique_ptr<ManagerError> clone_inner(const std::unique_ptr<ManagerError>& inner) {
  if (!inner) return nullptr;
  return std::make_unique<ManagerError>(clone_error(*inner));
}

// A null inner error yields empty text instead of a dereference, leaving for example "step failed:
// ; rollback: undo".
std::string inner_text(const std::unique_ptr<ManagerError>& inner) {
  return inner ? format_manager_error(*inner) : std::string();
}

}  // namespace

ManagerError clone_error(const ManagerError& error) {
  return std::visit(
      [](const auto& e) -> ManagerError {
        using K = std::decay_t<decltype(e)>;
        // The two wrapper kinds hold unique_ptr members and so have no copy constructor; their
        // inner errors must be cloned by hand.
        if constexpr (std::is_same_v<K, err::InstallRolledBack>) {
          return ManagerError{
              err::InstallRolledBack{e.operation, e.rollback, clone_inner(e.source)}};
        } else if constexpr (std::is_same_v<K, err::RollbackFailed>) {
          return ManagerError{err::RollbackFailed{e.operation, clone_inner(e.source),
                                                  clone_inner(e.rollback_error)}};
        } else {
          // Plain member-by-member copy. A new kind that owns an error through unique_ptr would
          // not compile here until it gets a branch above.
          return ManagerError{e};
        }
      },
      error.v);
}

std::string format_manager_error(const ManagerError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using K = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<K, err::Io>) {
          return path_text(e.path) + ": " + os::io_error_text(e.source);
        } else if constexpr (std::is_same_v<K, err::InvalidJson>) {
          return path_text(e.path) + ": " + format_json_read_error(e.source);
        } else if constexpr (std::is_same_v<K, err::InvalidArgument> ||
                             std::is_same_v<K, err::InvalidCatalog> ||
                             std::is_same_v<K, err::InvalidManifest>) {
          return e.message;
        } else if constexpr (std::is_same_v<K, err::HashMismatch>) {
          return path_text(e.path) + ": sha256 mismatch, expected " + e.expected + ", got " +
                 e.actual;
        } else if constexpr (std::is_same_v<K, err::DownloadFailed>) {
          return e.url + ": " + e.source.message;
        } else if constexpr (std::is_same_v<K, err::InstallRolledBack>) {
          // The cause is printed before the rollback text, although the struct stores them the
          // other way round: "step", "undo" and an inner "bad" give "step failed: bad; rollback:
          // undo".
          return e.operation + " failed: " + inner_text(e.source) + "; rollback: " + e.rollback;
        } else if constexpr (std::is_same_v<K, err::RollbackFailed>) {
          return e.operation + " failed: " + inner_text(e.source) +
                 "; rollback failed: " + inner_text(e.rollback_error);
        } else if constexpr (std::is_same_v<K, err::UnsafePackagePath>) {
          return "unsafe package path: " + e.path;
        } else {
          // Makes the last branch exact: a kind added to the variant stops the build here until it
          // has its own text.
          static_assert(std::is_same_v<K, err::InvalidZip>);
          return path_text(e.path) + ": " + e.source.message;
        }
      },
      error.v);
}

std::string path_text(const std::filesystem::path& path) { return os::path_to_utf8(path); }

}  // namespace vq
