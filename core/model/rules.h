// Value rules shared by every document: ids, versions, game builds, SHA-256
// texts, required texts and dependency requirements. Each rule keeps its own
// error kind and message wherever it is applied.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/model/errors.h"

namespace vq {

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);
// `text` without leading and trailing white space (UTF-8 decoded; bytes that
// are not valid UTF-8 count as non-space). A view into `text`.
std::string_view trim_white_space(std::string_view text);
// True when nothing is left after trimming.
bool is_blank(std::string_view text);

// ASCII case-insensitive equality (folder names, digests, platform ids).
bool ascii_iequals(std::string_view a, std::string_view b);
// A copy with A-Z mapped to a-z and every other byte kept.
std::string ascii_lowercase(std::string_view text);

// InvalidManifest "id is empty" / "invalid manifest id: {}".
Status validate_id(std::string_view id);

struct VersionTriple {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  friend auto operator<=>(const VersionTriple&, const VersionTriple&) = default;
};

// InvalidManifest "invalid version: {}" with the whole text.
Status validate_version(std::string_view version);
// Also InvalidManifest "invalid version number: {}" when a part overflows.
Result<VersionTriple> parse_version_triple(std::string_view version);
Result<std::strong_ordering> compare_versions(std::string_view a, std::string_view b);

// InvalidManifest "invalid targetGameBuild: {}".
Status validate_game_build(std::string_view build);
// InvalidCatalog "invalid sha256: {}".
Status validate_sha256_hex(std::string_view sha256);
// InvalidCatalog "{label} is empty" when `value` is blank.
Status require_non_empty(std::string_view label, std::string_view value);

// One requirement of a "dependencies" map, kept exactly as written; its
// meaning comes from version_satisfies_requirement.
using DependencyRequirement = std::string;
// Dependency id -> requirement, visited in ascending byte order of the ids.
using DependencyMap = std::map<std::string, DependencyRequirement>;

// The form of a requirement once trimmed: "*", ">=" version, "=" version or
// a bare version starting with a digit.
struct ParsedDependencyRequirement {
  enum class Kind { Any, AtLeast, Exact };
  Kind kind = Kind::Any;
  std::string version;  // the trimmed version text; empty for Any
};

// InvalidCatalog "unsupported dependency requirement: {}" (the trimmed text)
// when none of the forms fits. The version text is not checked here.
Result<ParsedDependencyRequirement> parse_dependency_requirement(std::string_view requirement);
// Whether `version` meets the requirement: Any is true without reading the
// version; otherwise the version is parsed, then the requirement's version.
Result<bool> requirement_matches(const ParsedDependencyRequirement& requirement,
                                 std::string_view version);
Result<bool> version_satisfies_requirement(std::string_view version, std::string_view requirement);

// The checks of validate_dependency_map for one entry.
Status validate_dependency_entry(std::string_view key, std::string_view requirement);
// The manager's own dependency maps; the first failing entry in key order
// is reported.
Status validate_dependency_map(const DependencyMap& dependencies);

}  // namespace vq
