/*
 * Turns a ManagerError into the report a user reads, then writes that report as text or as a
 * JsonValue. build_error_report visits the one alternative the error holds. InvalidArgument and
 * InvalidCatalog messages are searched for known pieces of text to find a code, whose hint and
 * rollback come from kCodeTexts; the other alternatives bring their own texts. Wrapper errors
 * build a second report for their source and hang it under cause, so the builder, the copy
 * constructor and both writers all recurse along that chain.
 */
#include "core/model/error_report.h"

#include <type_traits>

#include "core/model/json_writer.h"
#include "os/utf.h"

namespace vq {

// Written by hand because the unique_ptr in cause can't be copied. Copying *other.cause runs this
// constructor again, so a chain of three reports becomes three new objects, and a null cause stays
// null and ends the recursion.
ErrorReport::ErrorReport(const ErrorReport& other)
    : code(other.code),
      message(other.message),
      hint(other.hint),
      rollback(other.rollback),
      cause(other.cause ? std::make_unique<ErrorReport>(*other.cause) : nullptr),
      path(other.path),
      url(other.url),
      expectedSha256(other.expectedSha256),
      actualSha256(other.actualSha256) {}

// Builds a full copy first and then moves it in, which picks the defaulted move assignment and so
// doesn't call this operator again. If copying throws, the target keeps its old contents. The
// order also makes "report = *report.cause" work: the nested report is copied before the move
// destroys the old cause that holds it.
ErrorReport& ErrorReport::operator=(const ErrorReport& other) {
  if (this != &other) *this = ErrorReport(other);
  return *this;
}

namespace {

// Used by the codes for failures found while checking input, when nothing has been staged yet.
constexpr std::string_view kValidationRollback =
    "Validation failed before install changes were applied.";
constexpr std::string_view kNotCommittedRollback =
    "The install was not committed, and staged package contents are cleaned after the command "
    "exits.";
// Shared by the four codes set_io can choose. An I/O error doesn't tell which stage it came from,
// so the text covers both the time before staging and a staged replace.
constexpr std::string_view kIoRollback =
    "If the failure happened before staging completed, no game files were changed. If it happened "
    "during a staged replace, previously installed mod folders are restored when possible.";

// One row of the lookup table. The views point at string literals, so they stay valid for the
// whole run, and hint_for_code and rollback_for_code can hand them out without copying.
struct CodeTexts {
  std::string_view code;
  std::string_view hint;
  std::string_view rollback;
};

// Holds a row for each code that invalid_argument_code and invalid_catalog_code can return. A new
// code there needs a row here, or its report gets the texts of the fallback row. Codes set
// elsewhere, such as "missing-path" or "invalid-zip", have no row because their texts are passed
// straight to set_texts.
constexpr CodeTexts kCodeTexts[] = {
    {"missing-game-path",
     "Select the Velquarra install root, not the Win64 or Mods folder, and confirm "
     "Quendrix/Binaries/Win64 exists.",
     kValidationRollback},
    {"missing-selection", "Pass at least one catalog mod id to install.", kValidationRollback},
    {"install-conflict",
     "Use the framework/catalog update path for managed updates, or remove the conflicting local "
     "mod folder manually after backing it up.",
     kNotCommittedRollback},
    {"hash-requires-file",
     "Pass a ZIP file when using --sha256. Directory installs are only for local smoke testing "
     "without hash verification.",
     kNotCommittedRollback},
    {"invalid-argument", "Check the command arguments and run help for the expected syntax.",
     kValidationRollback},
    {"incompatible-game-build",
     "Use a catalog built for the selected Velquarra build, or revalidate the "
     "runtime/framework/mod package against the current game build.",
     kValidationRollback},
    {"dependency-cycle",
     "Break the catalog dependency loop so mods can be installed in a deterministic order.",
     kValidationRollback},
    {"missing-dependency",
     "Publish the missing dependency in the catalog or choose a mod whose dependencies are all "
     "available.",
     kValidationRollback},
    {"dependency-version-unsatisfied",
     "Install or publish a dependency version that satisfies the selected mod requirement.",
     kValidationRollback},
    {"catalog-mod-not-found", "Check the selected mod id and confirm it exists in the catalog.",
     kValidationRollback},
    {"missing-artifact",
     "Publish the package URL and SHA256 for this catalog version before installing it.",
     kValidationRollback},
    {"invalid-catalog",
     "Fix the catalog metadata, runtime profile, manager release metadata, package URLs, hashes, "
     "or dependency declarations.",
     kValidationRollback},
};

// Linear search by exact code. The codes in the table are distinct, so row order doesn't affect a
// match; it matters only for the fallback below.
const CodeTexts& texts_for(std::string_view code) {
  for (const auto& entry : kCodeTexts) {
    if (entry.code == code) return entry;
  }
  // The index counts from zero, so 4 is the fifth row. Adding, removing or moving a row above it
  // makes unknown codes fall back to another row's texts unless the index changes too.
  return kCodeTexts[4];  // invalid-argument
}

// Plain byte search, so upper and lower case differ.
bool contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

// Sorts by the wording of the message, first match wins. "mod folder already exists; game root is
// not a directory" holds two pieces and becomes "missing-game-path", since that test comes
// earlier. Rewording a message where the error is made can therefore change the code that users
// and scripts see.
std::string_view invalid_argument_code(std::string_view text) {
  if (contains(text, "game root is not a directory")) return "missing-game-path";
  if (contains(text, "game executable directory is not present")) return "missing-game-path";
  if (contains(text, "at least one catalog mod id must be selected")) return "missing-selection";
  if (contains(text, "mod folder already exists")) return "install-conflict";
  if (contains(text, "sha256 verification requires a file package")) return "hash-requires-file";
  return "invalid-argument";
}

// Like invalid_argument_code, but some tests need two pieces, which may stand anywhere in the
// message, in either order. That makes the sequence matter more, since broad tests can also match
// messages meant for later ones.
std::string_view invalid_catalog_code(std::string_view text) {
  if (contains(text, "targetGameBuild") && contains(text, "incompatible")) {
    return "incompatible-game-build";
  }
  // Must come before the next test: a cycle message already contains "dependency", so a mod id
  // with "missing" in it would otherwise turn it into "missing-dependency".
  if (contains(text, "dependency cycle")) return "dependency-cycle";
  // Also catches an unsatisfied requirement when a mod id contains "missing": "catalog dependency
  // requirement is not satisfied: missing-mod requires >=2.0.0" stops here and doesn't reach the
  // next test.
  if (contains(text, "dependency") && contains(text, "missing")) return "missing-dependency";
  if (contains(text, "catalog dependency requirement is not satisfied")) {
    return "dependency-version-unsatisfied";
  }
  if (contains(text, "catalog mod not found")) return "catalog-mod-not-found";
  if (contains(text, "has no artifact")) return "missing-artifact";
  if (contains(text, "artifact metadata is incomplete")) return "missing-artifact";
  return "invalid-catalog";
}

// Copies the three texts into the report's own strings, so callers may pass views of temporaries
// that live until the call ends, as the two wrapper errors do with their joined hints.
void set_texts(ErrorReport& report, std::string_view code, std::string_view hint,
               std::string_view rollback) {
  report.code = code;
  report.hint = hint;
  report.rollback = rollback;
}

void set_from_table(ErrorReport& report, std::string_view code) {
  set_texts(report, code, hint_for_code(code), rollback_for_code(code));
}

// The kind is tested before the lock check, so a raw system code matters only when the kind is
// neither NotFound nor PermissionDenied. What matches none of the three tests becomes "io-error".
void set_io(ErrorReport& report, const os::IoError& source) {
  if (source.kind == os::IoKind::NotFound) {
    set_texts(report, "missing-path",
              "Check that the path exists and that the selected Velquarra root contains "
              "Quendrix/Binaries/Win64.",
              kIoRollback);
  } else if (source.kind == os::IoKind::PermissionDenied) {
    set_texts(report, "permission-denied",
              "Close the game and any tools using this file, then retry from a user account that "
              "can write to the selected game directory.",
              kIoRollback);
  } else if (os::is_lock_violation(source)) {
    set_texts(report, "file-locked",
              "Close Velquarra and any modding tools, terminals, editors, or antivirus prompts "
              "that may be using files in the game directory, then retry.",
              kIoRollback);
  } else {
    set_texts(report, "io-error",
              "Check the path, disk state, and whether another process is locking the file.",
              kIoRollback);
  }
}

}  // namespace

std::string_view hint_for_code(std::string_view code) { return texts_for(code).hint; }

std::string_view rollback_for_code(std::string_view code) { return texts_for(code).rollback; }

// The message is set once for all alternatives from format_manager_error, so the branches only add
// the code, the texts and the optional fields. Fields a branch doesn't set stay empty, and the
// writers leave them out.
ErrorReport build_error_report(const ManagerError& error) {
  ErrorReport report;
  report.message = format_manager_error(error);
  std::visit(
      [&report](const auto& e) {
        using K = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<K, err::Io>) {
          set_io(report, e.source);
          report.path = path_text(e.path);
        } else if constexpr (std::is_same_v<K, err::InvalidJson>) {
          set_texts(report, "invalid-json",
                    "Validate the JSON syntax and schema for the catalog, runtime profile, "
                    "manifest, or manager release file.",
                    "No install was started because metadata could not be parsed.");
          report.path = path_text(e.path);
        } else if constexpr (std::is_same_v<K, err::InvalidArgument>) {
          set_from_table(report, invalid_argument_code(e.message));
        } else if constexpr (std::is_same_v<K, err::InvalidCatalog>) {
          set_from_table(report, invalid_catalog_code(e.message));
        } else if constexpr (std::is_same_v<K, err::InvalidManifest>) {
          set_texts(report, "invalid-manifest",
                    "Fix the mod manifest so ids, versions, target game build, dependencies, load "
                    "order, and entrypoints match the manifest schema.",
                    "The package is validated in staging before it is committed, so the "
                    "destination mod folder is not replaced when manifest validation fails.");
        } else if constexpr (std::is_same_v<K, err::HashMismatch>) {
          set_texts(report, "hash-mismatch",
                    "Delete the cached artifact and download it again from the catalog URL; do "
                    "not install packages whose SHA256 differs from catalog metadata.",
                    "Catalog installs verify every selected artifact hash before mutating the "
                    "game install. Local hash-checked installs verify the file before staging.");
          report.path = path_text(e.path);
          report.expectedSha256 = e.expected;
          report.actualSha256 = e.actual;
        } else if constexpr (std::is_same_v<K, err::DownloadFailed>) {
          set_texts(report, "download-failed",
                    "Check network access to the catalog or artifact URL, then retry. Already "
                    "cached artifacts are still verified by SHA256 before use.",
                    "No game files are changed while catalog or artifact downloads are still "
                    "failing.");
          report.url = e.url;
        } else if constexpr (std::is_same_v<K, err::InstallRolledBack>) {
          set_texts(report, "install-rolled-back",
                    e.operation +
                        " did not complete. Review the source error, then retry after fixing the "
                        "package, permissions, or destination path.",
                    e.rollback);
          // Builds the report of the wrapped error by calling this function again, one level for
          // each wrapper. Without a source the cause stays null.
          if (e.source) report.cause = std::make_unique<ErrorReport>(build_error_report(*e.source));
        } else if constexpr (std::is_same_v<K, err::RollbackFailed>) {
          // Two errors are involved here. The one that broke the rollback is folded into the
          // rollback text, while the one that started the failure becomes the cause. If there is
          // no rollback error, the text ends after "rollback failed: ".
          set_texts(
              report, "rollback-failed",
              e.operation +
                  " did not complete and automatic rollback failed. Inspect the selected "
                  "game directory before retrying.",
              "rollback failed: " +
                  (e.rollback_error ? format_manager_error(*e.rollback_error) : std::string()));
          if (e.source) report.cause = std::make_unique<ErrorReport>(build_error_report(*e.source));
        } else if constexpr (std::is_same_v<K, err::UnsafePackagePath>) {
          set_texts(report, "unsafe-package-path",
                    "Reject this package and rebuild it with relative paths that stay inside one "
                    "mod folder; absolute paths, drive prefixes, traversal, and symlinks are not "
                    "allowed.",
                    "Unsafe paths are rejected during staging or archive inspection before the "
                    "package is committed into Mods/.");
          report.path = e.path;
        } else {
          // Makes the last branch safe to extend: an alternative added to ManagerError without a
          // branch of its own lands here and stops the build, instead of being reported as a bad
          // ZIP.
          static_assert(std::is_same_v<K, err::InvalidZip>);
          set_texts(report, "invalid-zip",
                    "Recreate or re-download the ZIP package. The manager can only install "
                    "readable ZIP archives with safe entries.",
                    "ZIP failures happen during staging, before the destination mod folder is "
                    "committed.");
          report.path = path_text(e.path);
        }
      },
      error.v);
  return report;
}

namespace {

// Text that is not valid UTF-8 is still written, with U+FFFD in its place.
void write_string(std::string& out, std::string_view raw) {
  append_json_string(out, os::utf8_lossy(raw));
}

// Writes the members by hand to keep their fixed order. Members are indented by (depth + 1) * 2
// spaces and the closing brace by depth * 2: at depth 1 that is 4 and 2. The opening brace gets no
// indent, because a nested object starts on the same line as its "cause" key.
void write_pretty(std::string& out, const ErrorReport& report, size_t depth) {
  const std::string inner((depth + 1) * 2, ' ');
  bool first = true;
  // Puts the separator before a member, not after it, so the last one has no trailing comma
  // whichever optional fields are present. The value must be written right after the call.
  auto key = [&](std::string_view name) {
    out += first ? "\n" : ",\n";
    first = false;
    out += inner;
    write_string(out, name);
    out += ": ";
  };
  auto member = [&](std::string_view name, std::string_view value) {
    key(name);
    write_string(out, value);
  };
  out.push_back('{');
  member("code", report.code);
  member("message", report.message);
  member("hint", report.hint);
  member("rollback", report.rollback);
  if (report.cause) {
    key("cause");
    write_pretty(out, *report.cause, depth + 1);
  }
  if (report.path) member("path", *report.path);
  if (report.url) member("url", *report.url);
  if (report.expectedSha256) member("expectedSha256", *report.expectedSha256);
  if (report.actualSha256) member("actualSha256", *report.actualSha256);
  out.push_back('\n');
  out.append(depth * 2, ' ');
  out.push_back('}');
}

}  // namespace

// Mirrors write_pretty member by member, so a field added to one belongs in the other too. The
// order of the calls here doesn't fix the printed order: write_json_pretty sorts the keys.
JsonValue write_error_report_json(const ErrorReport& report) {
  JsonValue out = JsonValue::object();
  out.set("code", report.code);
  out.set("message", report.message);
  out.set("hint", report.hint);
  out.set("rollback", report.rollback);
  if (report.cause) out.set("cause", write_error_report_json(*report.cause));
  if (report.path) out.set("path", *report.path);
  if (report.url) out.set("url", *report.url);
  if (report.expectedSha256) out.set("expectedSha256", *report.expectedSha256);
  if (report.actualSha256) out.set("actualSha256", *report.actualSha256);
  return out;
}

std::string write_error_report_pretty(const ErrorReport& report) {
  std::string out;
  write_pretty(out, report, 0);
  return out;
}

}  // namespace vq
