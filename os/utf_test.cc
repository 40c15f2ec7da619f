/*
 * Exercises the UTF conversions at the edges of each encoding: truncated, overlong and surrogate
 * sequences, the highest code point and unpaired UTF-16 units. Tables of byte escapes spell the
 * inputs exactly, whatever the source character set. Strict forms must refuse what the lossy forms
 * repair, and valid text must survive a round trip.
 */
#include "os/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace vq::os {
namespace {

// The validator and both strict converters run over one table because they must agree on what is
// malformed.
TEST(UtfTest, Utf8ValidationRejectsEveryMalformedForm) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The NUL case passes its length explicitly, since construction from a plain literal would stop
  // after "a".
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xc3\xa9", true},               // U+00E9
      {"\xe2\x82\xac", true},           // U+20AC
      {"\xf0\x9f\x98\x80", true},       // U+1F600
      {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
      {std::string("a\0b", 3), true},   // NUL is a character
      {"\x80", false},                  // lone continuation byte
      {"\xc3", false},                  // truncated
      {"\xc0\xaf", false},              // overlong "/"
      {"\xe0\x80\xaf", false},          // overlong
      {"\xed\xa0\x80", false},          // encoded surrogate U+D800
      {"\xf4\x90\x80\x80", false},      // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", false},  // five-byte form
      {"\xff", false},
      {"ok\xe2\x82", false},  // truncated at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
    EXPECT_EQ(utf8_to_utf16(c.text).has_value(), c.valid);
    EXPECT_EQ(utf8_to_wide(c.text).has_value(), c.valid);
  }
}

TEST(UtfTest, LossyDecodingReplacesEachMaximalSubpart) {
  const std::string fffd = "\xef\xbf\xbd";
  EXPECT_EQ(utf8_lossy("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(utf8_lossy("a\xffz"), "a" + fffd + "z");
  // A truncated three-byte sequence is one replacement, not two.
  EXPECT_EQ(utf8_lossy("a\xe2\x82z"), "a" + fffd + "z");
  // An encoded surrogate: the lead byte cannot start it, so each byte is one.
  EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), fffd + fffd + fffd);
  // Each of these five bytes is malformed on its own; E0 is cut off because its second byte must
  // be A0 or higher. The output must be valid UTF-8 whatever the number of replacements.
  EXPECT_TRUE(is_valid_utf8(utf8_lossy("\xc0\x80\xf5\xe0\x80")));
}

TEST(UtfTest, DecodingStepsOverAMalformedSequenceAsAsked) {
  struct Case {
    std::string text;
    size_t pos;
    char32_t code_point;
    bool valid;
    size_t subpart_length;   // Utf8Step::MaximalSubpart
    size_t one_byte_length;  // Utf8Step::OneByte
  };
  // The two length columns differ only where a malformed sequence has a valid-looking prefix
  // longer than one byte. Valid characters and the end of the text ignore the step mode.
  const Case cases[] = {
      {"a", 0, U'a', true, 1, 1},
      {"x\xe2\x82\xac", 1, 0x20AC, true, 3, 3},
      {"\xf0\x9f\x98\x80", 0, 0x1F600, true, 4, 4},
      {"\xe2\x82z", 0, 0xFFFD, false, 2, 1},     // truncated before "z"
      {"\xf0\x9f\x98", 0, 0xFFFD, false, 3, 1},  // truncated at the end
      {"\xed\xa0\x80", 0, 0xFFFD, false, 1, 1},  // surrogate: the lead alone
      {"\xff", 0, 0xFFFD, false, 1, 1},
      {"ab", 2, 0, false, 0, 0},  // the end
  };
  for (const Case& c : cases) {
    // Attaches the input bytes to a failure of any check below, since the checks themselves show
    // only the values compared.
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const Utf8Char subpart = decode_utf8(c.text, c.pos);
    EXPECT_EQ(subpart.code_point, c.code_point);
    EXPECT_EQ(subpart.valid, c.valid);
    EXPECT_EQ(subpart.length, c.subpart_length);
    const Utf8Char one = decode_utf8(c.text, c.pos, Utf8Step::OneByte);
    EXPECT_EQ(one.code_point, c.code_point);
    EXPECT_EQ(one.valid, c.valid);
    EXPECT_EQ(one.length, c.one_byte_length);
  }
}

TEST(UtfTest, Utf16RoundTripAndLoneSurrogates) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  // The four characters take 1, 2, 3 and 4 bytes in UTF-8, and the last becomes a surrogate pair,
  // so each branch of the encoders runs.
  const std::u16string expected = {u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00};
  EXPECT_EQ(utf8_to_utf16(text), expected);
  EXPECT_EQ(utf16_to_utf8(expected), text);

  // Each string breaks pairing differently: a high surrogate before an ordinary unit, a low one
  // alone, a high one at the end, and a pair in the wrong order.
  const std::u16string lone_high = {u'x', 0xD83D, u'y'};
  const std::u16string lone_low = {0xDE00};
  const std::u16string high_at_end = {u'x', 0xD83D};
  const std::u16string reversed = {0xDE00, 0xD83D};
  for (const auto& bad : {lone_high, lone_low, high_at_end, reversed}) {
    EXPECT_FALSE(utf16_to_utf8(bad).has_value());
  }
  // Only the unpaired unit is replaced; the "y" after it must survive.
  EXPECT_EQ(utf16_to_utf8_lossy(lone_high), "x\xef\xbf\xbdy");
}

TEST(UtfTest, WideConversionRefusesLoneSurrogates) {
  // The second character lies above U+FFFF, so it takes two units where wchar_t has 16 bits and
  // one where it has 32.
  const std::string text = "\xe2\x82\xac\xf0\x9f\x98\x80";
  auto wide = utf8_to_wide(text);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide_to_utf8(*wide), text);
  std::wstring bad = L"a";
  bad.push_back(static_cast<wchar_t>(0xD800));
  EXPECT_FALSE(wide_to_utf8(bad).has_value());
  EXPECT_EQ(wide_to_utf8_lossy(bad), "a\xef\xbf\xbd");
}

TEST(UtfTest, PathsConvertFromAndToUtf8) {
  // The name is valid UTF-8, so nothing is replaced in either direction and the text must come
  // back exactly.
  const std::string name = "Mods/caf\xc3\xa9/\xf0\x9f\x98\x80.lua";
  EXPECT_EQ(path_to_utf8(path_from_utf8(name)), name);
}

}  // namespace
}  // namespace vq::os
