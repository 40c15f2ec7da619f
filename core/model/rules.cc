/*
 * Checks and interprets the short texts found in manifests and catalogs, reporting a broken rule
 * through Status or Result. Trimming decodes UTF-8, while the id, build and digest checks look at
 * single bytes, so non-ASCII text fails them. Version work goes through split_version, which
 * settles the syntax before parse_version_triple turns the digit runs into numbers for comparing
 * and matching. A dependency requirement is read for its form first and for its version later, so
 * the two failures carry different error kinds. No state is kept between calls.
 */
#include "core/model/rules.h"

#include "os/utf.h"

namespace vq {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // Starts at text.size(), a position no character can have, to mean that no non-space has been
  // seen yet.
  size_t begin = text.size();
  size_t end = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const os::Utf8Char c = os::decode_utf8(text, pos);
    if (!c.valid || !is_unicode_white_space(c.code_point)) {
      if (begin == text.size()) begin = pos;
      // Moves past every non-space, so the last one decides and inner spaces survive: for "  a b
      // \t" begin is 2, end is 5 and the view is "a b".
      end = pos + c.length;
    }
    pos += c.length;
  }
  // Blank or empty text leaves end at 0; without this test end - begin would wrap round.
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

namespace {
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_letter(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }

std::string cat(std::string_view a, std::string_view b) {
  std::string out(a);
  out.append(b);
  return out;
}

ManagerError bad_version(std::string_view version) {
  return invalid_manifest(cat("invalid version: ", version));
}

// The numeric part of a version (before any "-" or "+"), split at ".".
// Returns false unless there are exactly three non-empty digit runs.
bool split_version(std::string_view version, std::string_view parts[3]) {
  // Cutting before splitting keeps the dots of a suffix such as "-rc.1" from counting. The suffix
  // itself is not checked, so "1.2.3-" passes.
  const size_t cut = version.find_first_of("-+");
  std::string_view core = version.substr(0, cut);
  for (int i = 0; i < 3; ++i) {
    const size_t dot = core.find('.');
    if ((dot == std::string_view::npos) != (i == 2)) return false;
    parts[i] = core.substr(0, dot);
    if (parts[i].empty()) return false;
    for (char c : parts[i]) {
      if (!is_digit(c)) return false;
    }
    if (dot != std::string_view::npos) core.remove_prefix(dot + 1);
  }
  return true;
}
}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

Status validate_id(std::string_view id) {
  if (id.empty()) return invalid_manifest("id is empty");
  // The first byte may not be '.', '_' or '-', so it is tested apart and the loop starts at 1.
  bool ok = id.size() >= 2 && id.size() <= 64 && (is_lower(id[0]) || is_digit(id[0]));
  for (size_t i = 1; ok && i < id.size(); ++i) {
    const char c = id[i];
    ok = is_lower(c) || is_digit(c) || c == '.' || c == '_' || c == '-';
  }
  if (!ok) return invalid_manifest(cat("invalid manifest id: ", id));
  return Ok{};
}

Status validate_version(std::string_view version) {
  std::string_view parts[3];
  if (!split_version(version, parts)) return bad_version(version);
  return Ok{};
}

Result<VersionTriple> parse_version_triple(std::string_view version) {
  std::string_view parts[3];
  if (!split_version(version, parts)) return bad_version(version);
  uint64_t values[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    for (char c : parts[i]) {
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      // Tested before multiplying, since unsigned arithmetic would wrap silently. With
      // 1844674407370955161 read so far, a next digit 5 gives the bound 1844674407370955161 and
      // fits; a 6 lowers the bound by one and is refused.
      if (values[i] > (UINT64_MAX - digit) / 10) {
        return invalid_manifest(cat("invalid version number: ", version));
      }
      values[i] = values[i] * 10 + digit;
    }
  }
  return VersionTriple{values[0], values[1], values[2]};
}

// Compares major, minor and patch as numbers, in that order, so 1.10.0 is greater than 1.9.9.
// Equal does not mean identical text, because suffixes and leading zeros drop out.
Result<std::strong_ordering> compare_versions(std::string_view a, std::string_view b) {
  VQ_TRY_ASSIGN(const VersionTriple left, parse_version_triple(a));
  VQ_TRY_ASSIGN(const VersionTriple right, parse_version_triple(b));
  return left <=> right;
}

Status validate_game_build(std::string_view build) {
  bool ok = !build.empty();
  // The digits are never turned into a number, so a build of any length passes and leading zeros
  // are allowed.
  for (char c : build) ok = ok && is_digit(c);
  if (!ok) return invalid_manifest(cat("invalid targetGameBuild: ", build));
  return Ok{};
}

Status validate_sha256_hex(std::string_view sha256) {
  bool ok = sha256.size() == 64;
  // Both letter cases pass, so two accepted texts of one digest can differ byte for byte;
  // ascii_iequals treats them as the same.
  for (char c : sha256) ok = ok && is_hex(c);
  if (!ok) return invalid_catalog(cat("invalid sha256: ", sha256));
  return Ok{};
}

Status require_non_empty(std::string_view label, std::string_view value) {
  if (is_blank(value)) return invalid_catalog(cat(label, " is empty"));
  return Ok{};
}

Result<ParsedDependencyRequirement> parse_dependency_requirement(std::string_view requirement) {
  using Kind = ParsedDependencyRequirement::Kind;
  const std::string_view r = trim_white_space(requirement);
  if (r == "*") return ParsedDependencyRequirement{Kind::Any, {}};
  if (r.starts_with(">=")) {
    // The second trim allows space after the operator: ">= 1.4.0" leaves " 1.4.0", stored as
    // "1.4.0".
    return ParsedDependencyRequirement{Kind::AtLeast, std::string(trim_white_space(r.substr(2)))};
  }
  if (r.starts_with("=")) {
    return ParsedDependencyRequirement{Kind::Exact, std::string(trim_white_space(r.substr(1)))};
  }
  // Only the first character is looked at, so "1.x" becomes Exact here and fails later, when
  // requirement_matches parses it.
  if (!r.empty() && is_digit(r[0])) return ParsedDependencyRequirement{Kind::Exact, std::string(r)};
  return invalid_catalog(cat("unsupported dependency requirement: ", r));
}

Result<bool> requirement_matches(const ParsedDependencyRequirement& requirement,
                                 std::string_view version) {
  using Kind = ParsedDependencyRequirement::Kind;
  if (requirement.kind == Kind::Any) return true;
  VQ_TRY_ASSIGN(const VersionTriple have, parse_version_triple(version));
  VQ_TRY_ASSIGN(const VersionTriple want, parse_version_triple(requirement.version));
  return requirement.kind == Kind::AtLeast ? have >= want : have == want;
}

Result<bool> version_satisfies_requirement(std::string_view version, std::string_view requirement) {
  VQ_TRY_ASSIGN(const ParsedDependencyRequirement parsed,
                parse_dependency_requirement(requirement));
  return requirement_matches(parsed, version);
}

Status validate_dependency_entry(std::string_view key, std::string_view requirement) {
  VQ_TRY(validate_id(key));
  // The limit counts the bytes as written, surrounding spaces included.
  bool ok = !is_blank(requirement) && requirement.size() <= 128;
  for (char c : requirement) {
    if (!ok) break;
    // Judges characters, not form: "^1.0" passes although parse_dependency_requirement refuses it.
    // The plain space is the only white space in the set, so a tab fails.
    ok = is_ascii_letter(c) || is_digit(c) || c == ' ' ||
         std::string_view("<>=^~*.+_|,-").find(c) != std::string_view::npos;
  }
  if (!ok) {
    std::string message = "invalid manager release dependency requirement: ";
    message.append(key);
    message.append(" -> ");
    message.append(requirement);
    return invalid_catalog(std::move(message));
  }
  return Ok{};
}

Status validate_dependency_map(const DependencyMap& dependencies) {
  for (const auto& [key, requirement] : dependencies) {
    VQ_TRY(validate_dependency_entry(key, requirement));
  }
  return Ok{};
}

}  // namespace vq
