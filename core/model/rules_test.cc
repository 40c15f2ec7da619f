/*
 * Pins down the value rules through tables of accepted and refused texts, with exact messages as
 * well as outcomes. Tests turn a result into an optional message with failure and check the error
 * kind with failed_as, so a rule that fails for the wrong reason is noticed too. Inputs sit on the
 * edges of the rules: the longest id, the largest 64-bit number, the last allowed byte count.
 * Several inputs break two rules at once to fix which one is reported first.
 */
#include "core/model/rules.h"

#include <gtest/gtest.h>

#include <optional>

namespace vq {
namespace {

// The message of a failed rule, or nothing when it passed.
template <class R>
std::optional<std::string> failure(const R& result) {
  // A passed rule gives an empty optional, which equals no string, so comparing with a message
  // also proves that the rule failed.
  if (result.ok()) return std::nullopt;
  return format_manager_error(result.error());
}

// K comes first so that a call names just the error kind and lets R be deduced. The word
// "template" is needed because the type of error() depends on R.
template <class K, class R>
bool failed_as(const R& result) {
  return !result.ok() && result.error().template is<K>();
}

TEST(WhiteSpace, UnicodePropertyNotIsspace) {
  // Takes both ends of each range, where an off-by-one would show, along with the single code
  // points. The cast prints the value as a number, since C++20 streams have no output for
  // char32_t.
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680',
                     U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<uint32_t>(c);
  }
  // U+001F and U+200B are direct neighbours of accepted values, 0x20 and 0x200A.
  for (char32_t c : {U'\0', U'\x1C', U'\x1F', U'a', U'\u200B', U'\u180E', U'\uFEFF', U'\u2060'}) {
    EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<uint32_t>(c);
  }
}

TEST(WhiteSpace, TrimDecodesUtf8) {
  EXPECT_EQ(trim_white_space("  a b \t"), "a b");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80x\xC2\xA0"), "x");  // U+3000, U+00A0
  // The literal is split because a hex escape takes every hex digit that follows: joined up, the
  // "caf" would be read as part of \x85.
  EXPECT_EQ(trim_white_space("\xC2\x85"
                             "caf\xC3\xA9\xE2\x80\xA8"),
            "caf\xC3\xA9");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"), "\xE2\x80\x8B");  // zero-width space is no space
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");                // invalid bytes are kept
  EXPECT_TRUE(is_blank(""));
  // The three middle bytes are U+2003, inside the U+2000..U+200A range, so a bytewise test for
  // ASCII space would miss them.
  EXPECT_TRUE(is_blank(" \t\xE2\x80\x83\r\n"));
  EXPECT_FALSE(is_blank(" . "));
  EXPECT_FALSE(is_blank("\x1C"));  // isspace would say yes
}

TEST(ValidateId, Table) {
  // The longest id allowed; the table also appends one "a" to it to reach 65 and fail.
  const std::string max(64, 'a');
  struct Case {
    std::string id;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"ab", std::nullopt},
      {max, std::nullopt},
      {"9lives", std::nullopt},
      {"velquarra.framework", std::nullopt},
      {"a-b_c.d", std::nullopt},
      {"", "id is empty"},
      {"a", "invalid manifest id: a"},
      {max + "a", "invalid manifest id: " + max + "a"},
      {"Ab", "invalid manifest id: Ab"},
      {"aB", "invalid manifest id: aB"},
      {".ab", "invalid manifest id: .ab"},
      {"_ab", "invalid manifest id: _ab"},
      {"a b", "invalid manifest id: a b"},
      {"a!", "invalid manifest id: a!"},
      {"caf\xC3\xA9", "invalid manifest id: caf\xC3\xA9"},
      {" ab", "invalid manifest id:  ab"},
  };
  for (const Case& c : cases) {
    const Status result = validate_id(c.id);
    // The message quotes the id untouched, which is why the row for " ab" expects two spaces after
    // the colon.
    EXPECT_EQ(failure(result), c.message) << c.id;
    if (c.message) {
      EXPECT_TRUE(failed_as<err::InvalidManifest>(result));
    }
  }
}

TEST(ValidateVersion, Table) {
  // "1.2.3-" shows that an empty suffix is accepted, and "1.2.3+a-b" that the cut falls at
  // whichever of '-' and '+' comes first.
  for (const char* good :
       {"1.2.3", "01.2.3", "1.2.3-", "1.2.3+build.5", "1.2.3-rc.1+x", "0.0.0", "1.2.3+a-b"}) {
    EXPECT_TRUE(validate_version(good).ok()) << good;
  }
  // Spaces around a version are not trimmed here. "1.2.-3" is cut to "1.2.", which leaves the
  // third part empty.
  for (const char* bad : {"1.2", "1.2.3.4", "1..3", "v1.2.3", " 1.2.3", "1.2.3 ", "", "1.2.x",
                          "-1.2.3", "1.2.-3", ".1.2", "1.2.3."}) {
    const Status result = validate_version(bad);
    EXPECT_EQ(failure(result), std::string("invalid version: ") + bad);
    EXPECT_TRUE(failed_as<err::InvalidManifest>(result));
  }
}

TEST(ParseVersionTriple, NumbersAndOverflow) {
  // The largest uint64_t value must still fit; the first text in the loop below is larger by one.
  auto triple = parse_version_triple("18446744073709551615.0.0");
  ASSERT_TRUE(triple.ok());
  EXPECT_EQ(triple->major, 18446744073709551615ull);
  EXPECT_EQ(triple->minor, 0u);

  // Leading zeros do not mean octal: "010" is ten.
  EXPECT_EQ(*parse_version_triple("007.010.3-rc"), (VersionTriple{7, 10, 3}));

  for (const char* big :
       {"18446744073709551616.0.0", "1.99999999999999999999.0", "1.0.18446744073709551616+x"}) {
    const auto result = parse_version_triple(big);
    EXPECT_EQ(failure(result), std::string("invalid version number: ") + big);
    EXPECT_TRUE(failed_as<err::InvalidManifest>(result));
  }
  // Syntax is checked before size.
  EXPECT_EQ(failure(parse_version_triple("99999999999999999999.0")),
            "invalid version: 99999999999999999999.0");
}

TEST(CompareVersions, NumericOrderSuffixIgnored) {
  // Comparing as text would give the opposite answer, because '1' sorts before '9'.
  EXPECT_EQ(*compare_versions("1.10.0", "1.9.9"), std::strong_ordering::greater);
  EXPECT_EQ(*compare_versions("1.2.3-alpha", "1.2.3+beta"), std::strong_ordering::equal);
  EXPECT_EQ(*compare_versions("0.9.9", "1.0.0"), std::strong_ordering::less);
  EXPECT_EQ(*compare_versions("1.2.10", "1.2.9"), std::strong_ordering::greater);
  // A bad version is reported from either side, and the message names the side that failed.
  EXPECT_EQ(failure(compare_versions("2.0", "1.0.0")), "invalid version: 2.0");
  EXPECT_EQ(failure(compare_versions("1.0.0", "2.0")), "invalid version: 2.0");
  EXPECT_EQ(failure(compare_versions("a", "b")), "invalid version: a");  // a first
}

TEST(ValidateGameBuild, Table) {
  // The last build is too long for a 64-bit number and passes, since only its characters are
  // checked.
  for (const char* good : {"123", "007", "0", "99999999999999999999999999"}) {
    EXPECT_TRUE(validate_game_build(good).ok()) << good;
  }
  for (const char* bad : {"", "1.0", "12 3", " 123", "12a", "\xD9\xA3"}) {  // U+0663 Arabic three
    const Status result = validate_game_build(bad);
    EXPECT_EQ(failure(result), std::string("invalid targetGameBuild: ") + bad);
    EXPECT_TRUE(failed_as<err::InvalidManifest>(result));
  }
}

TEST(ValidateSha256Hex, Table) {
  const std::string lower(64, 'a');
  const std::string upper(64, 'F');
  std::string mixed = "0123456789abcdefABCDEF";
  // Pads the 22 characters with 42 more, so that digits and both letter cases appear in one text
  // of the right length.
  mixed.resize(64, 'e');
  for (const std::string& good : {lower, upper, mixed}) {
    EXPECT_TRUE(validate_sha256_hex(good).ok()) << good;
  }
  std::string with_g = lower;
  // The length stays 64, so this text can fail only on its character; the one with a leading space
  // further down works the same way.
  with_g[10] = 'g';
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), with_g, std::string(),
                                 " " + std::string(63, 'a')}) {
    const Status result = validate_sha256_hex(bad);
    EXPECT_EQ(failure(result), "invalid sha256: " + bad);
    EXPECT_TRUE(failed_as<err::InvalidCatalog>(result));
  }
}

TEST(RequireNonEmpty, BlankByUnicodeWhiteSpace) {
  EXPECT_TRUE(require_non_empty("manager release name", " x ").ok());
  // The last text is U+3000, which is blank only once its three bytes are decoded together.
  for (const char* blank : {"", "   ", "\t\n", "\xE3\x80\x80"}) {
    const Status result = require_non_empty("manager release name", blank);
    EXPECT_EQ(failure(result), "manager release name is empty");
    EXPECT_TRUE(failed_as<err::InvalidCatalog>(result));
  }
}

TEST(VersionSatisfiesRequirement, Table) {
  struct Case {
    std::string version;
    std::string requirement;
    // False means that both texts were understood and the version does not meet the requirement,
    // which is different from an error.
    std::optional<bool> result;  // nothing: fails with `message`
    std::string message;
  };
  const Case cases[] = {
      {"1.4.0", "*", true, ""},
      {"1.4.0", " * ", true, ""},
      {"1.4.0", ">=1.2.0", true, ""},
      {"1.4.0", "  >= 1.4.0  ", true, ""},
      {"1.4.0", "=1.4.0", true, ""},
      {"1.4.0", "= 1.4.0", true, ""},
      {"1.4.0", "1.4.0", true, ""},
      {"1.4.0-rc.1", "=1.4.0", true, ""},
      {"1.4.0", ">=1.5.0", false, ""},
      {"1.4.0", "1.4.1", false, ""},
      {"1.10.0", ">=1.9.0", true, ""},
      {"1.4.0", ">1.0.0", std::nullopt, "unsupported dependency requirement: >1.0.0"},
      {"1.4.0", "^1.0.0", std::nullopt, "unsupported dependency requirement: ^1.0.0"},
      {"1.4.0", "~1.0.0", std::nullopt, "unsupported dependency requirement: ~1.0.0"},
      {"1.4.0", "", std::nullopt, "unsupported dependency requirement: "},
      {"1.4.0", "  latest ", std::nullopt, "unsupported dependency requirement: latest"},
      {"1.4.0", "=", std::nullopt, "invalid version: "},
      {"1.4.0", ">=", std::nullopt, "invalid version: "},
      {"abc", "*", true, ""},
      {"abc", ">=1.0.0", std::nullopt, "invalid version: abc"},
      // The installed version is parsed before the requirement's.
      {"abc", ">=xyz", std::nullopt, "invalid version: abc"},
      {"1.0.0", ">=xyz", std::nullopt, "invalid version: xyz"},
      // The requirement's form is read before the installed version.
      {"abc", "latest", std::nullopt, "unsupported dependency requirement: latest"},
  };
  for (const Case& c : cases) {
    const Result<bool> got = version_satisfies_requirement(c.version, c.requirement);
    if (c.result) {
      // ASSERT stops the test before *got is read from a failed result. The streamed text is
      // evaluated only when the assertion fails, so *failure(got) then holds a message.
      ASSERT_TRUE(got.ok()) << c.version << " / " << c.requirement << ": " << *failure(got);
      EXPECT_EQ(*got, *c.result) << c.version << " / " << c.requirement;
    } else {
      EXPECT_EQ(failure(got), c.message) << c.version << " / " << c.requirement;
    }
  }
  // "^1" has no known form and is a catalog error. "=1" has one, but its version lacks the dots,
  // so parsing it gives a manifest error.
  EXPECT_TRUE(failed_as<err::InvalidCatalog>(version_satisfies_requirement("1.0.0", "^1")));
  EXPECT_TRUE(failed_as<err::InvalidManifest>(version_satisfies_requirement("1.0.0", "=1")));
}

TEST(ValidateDependencyMap, Table) {
  // ">=1.0.0" is 7 bytes, so 121 spaces reach the limit of 128 and 122 exceed it by one.
  const std::string long_ok = ">=1.0.0" + std::string(121, ' ');
  const std::string too_long = ">=1.0.0" + std::string(122, ' ');
  ASSERT_EQ(long_ok.size(), 128u);
  struct Case {
    DependencyMap map;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"velquarra.framework", ">=0.1.0"}}, std::nullopt},
      {{{"velquarra.framework", "  >=1.0.0  "}}, std::nullopt},
      {{{"a1", "^1.0 || ~2.0, <3_x+y*"}}, std::nullopt},  // characters only, not form
      {{{"a1", long_ok}}, std::nullopt},
      {{{"a1", too_long}}, "invalid manager release dependency requirement: a1 -> " + too_long},
      {{{"a1", "   "}}, "invalid manager release dependency requirement: a1 ->    "},
      {{{"a1", ""}}, "invalid manager release dependency requirement: a1 -> "},
      {{{"a1", ">=1.0.0\t"}}, "invalid manager release dependency requirement: a1 -> >=1.0.0\t"},
      {{{"a1", ">=1.0.0!"}}, "invalid manager release dependency requirement: a1 -> >=1.0.0!"},
      {{{"Bad", "not\tchecked"}}, "invalid manifest id: Bad"},
      {{{"zz", "\t"}, {"bb", "!"}}, "invalid manager release dependency requirement: bb -> !"},
  };
  for (const Case& c : cases) {
    // The map sorts its keys, so "bb" is reported although its row lists "zz" first. In the "Bad"
    // row the key fails before the tab in the requirement is looked at.
    EXPECT_EQ(failure(validate_dependency_map(c.map)), c.message);
  }
  EXPECT_TRUE(failed_as<err::InvalidCatalog>(validate_dependency_map({{"ab", ""}})));
  EXPECT_TRUE(failed_as<err::InvalidManifest>(validate_dependency_map({{"A", "*"}})));
}

TEST(AsciiIequals, FoldsOnlyAscii) {
  EXPECT_TRUE(ascii_iequals("VelquarraFramework", "velquarraframework"));
  EXPECT_FALSE(ascii_iequals("abc", "abcd"));
  // The two letters differ in their second byte, A9 against 89, and neither byte is in A-Z.
  EXPECT_FALSE(ascii_iequals("\xC3\xA9", "\xC3\x89"));  // é vs É
}

TEST(AsciiLowercase, FoldsOnlyAscii) {
  // Digits and punctuation come through unchanged.
  EXPECT_EQ(ascii_lowercase("Mod-A.Z_09"), "mod-a.z_09");
  EXPECT_EQ(ascii_lowercase("\xC3\x89"), "\xC3\x89");  // É stays
}

}  // namespace
}  // namespace vq
