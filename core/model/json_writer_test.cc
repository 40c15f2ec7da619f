/*
 * Compares written JSON byte for byte with the expected text, in pretty and compact form. Doubles
 * come from a table of values and texts, and each text is also parsed again, so that writer and
 * reader must agree. The last test does the same for a whole document.
 */
#include "core/model/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/model/json_reader.h"

namespace vq {
namespace {

TEST(JsonWriter, PrettyUsesTwoSpacesAndSortedKeys) {
  JsonValue inner = JsonValue::object();
  inner.set("b", nullptr);
  JsonValue list = JsonValue::array();
  list.push_back(1).push_back(std::move(inner)).push_back("x");
  JsonValue v = JsonValue::object();
  // Zoom is added second but printed first, because Z (0x5A) comes before a (0x61).
  v.set("alpha", std::move(list))
      .set("Zoom", true)
      .set("empty", JsonValue::object())
      .set("none", JsonValue::array());
  EXPECT_EQ(write_json_pretty(v),
            "{\n"
            "  \"Zoom\": true,\n"
            "  \"alpha\": [\n"
            "    1,\n"
            "    {\n"
            "      \"b\": null\n"
            "    },\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"none\": []\n"
            "}");
  EXPECT_EQ(write_json_compact(v),
            R"({"Zoom":true,"alpha":[1,{"b":null},"x"],"empty":{},"none":[]})");
  EXPECT_EQ(write_json_pretty(JsonValue::object()), "{}");
  EXPECT_EQ(write_json_pretty(JsonValue("s")), "\"s\"");
}

TEST(JsonWriter, KeysSortByBytesNotByLocale) {
  JsonValue v = JsonValue::object();
  // Expected order by first byte: the empty key, 0x5A, 0x5F, 0x61, 0x7A, 0xC3. The last place
  // holds only when bytes compare as unsigned.
  v.set("\xC3\xA9", 1).set("z", 2).set("Z", 3).set("_", 4).set("a", 5).set("", 6);
  EXPECT_EQ(write_json_compact(v), "{\"\":6,\"Z\":3,\"_\":4,\"a\":5,\"z\":2,\"\xC3\xA9\":1}");
}

TEST(JsonWriter, EscapesStrings) {
  // The slash and 0x7F are written as themselves; the bytes below 0x20 are escaped.
  EXPECT_EQ(write_json_compact(JsonValue(std::string("q\"b\\/\b\f\n\r\t\x01\x1f\x7f\xC3\xA9", 15))),
            "\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\"");
  // The length is given because a plain C string would end at the zero byte.
  EXPECT_EQ(write_json_compact(JsonValue(std::string("a\0b", 3))), "\"a\\u0000b\"");
}

TEST(JsonWriter, WritesIntegers) {
  JsonValue v = JsonValue::array();
  v.push_back(uint64_t{18446744073709551615u})
      .push_back(std::numeric_limits<int64_t>::min())
      .push_back(0)
      .push_back(-1)
      .push_back(42u);
  EXPECT_EQ(write_json_compact(v), "[18446744073709551615,-9223372036854775808,0,-1,42]");
}

struct DoubleCase {
  double value;
  const char* text;
};

class JsonDouble : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(JsonDouble, ShortestRoundTripNotation) {
  EXPECT_EQ(format_json_double(GetParam().value), GetParam().text);
  EXPECT_EQ(write_json_compact(JsonValue(GetParam().value)), GetParam().text);
  auto back = parse_json(GetParam().text);
  ASSERT_TRUE(back.ok());
  // as_double needs the floating kind, so 5.0 and 1e16 must not be read back as integers. Equality
  // cannot tell -0.0 from 0.0; the text comparison above does.
  EXPECT_EQ(back->as_double(), GetParam().value);
}

// Some pairs sit on both sides of the notation limits: 0.00001 against 9.9e-6, and
// 9999999999999998.0 against 1e16. The smallest and largest positive doubles cover the ends of the
// exponent range.
INSTANTIATE_TEST_SUITE_P(
    Values, JsonDouble,
    ::testing::Values(
        DoubleCase{1e16, "1e16"}, DoubleCase{18446744073709551616.0, "1.8446744073709552e19"},
        DoubleCase{-0.0, "-0.0"}, DoubleCase{0.0, "0.0"}, DoubleCase{5.0, "5.0"},
        DoubleCase{100.0, "100.0"}, DoubleCase{0.1, "0.1"}, DoubleCase{-2.5, "-2.5"},
        DoubleCase{1e-5, "0.00001"}, DoubleCase{1.5e-5, "0.000015"}, DoubleCase{9.9e-6, "9.9e-6"},
        DoubleCase{1e-7, "1e-7"}, DoubleCase{123456789012345.6, "123456789012345.6"},
        DoubleCase{9999999999999998.0, "9999999999999998.0"}, DoubleCase{1.5e300, "1.5e300"},
        DoubleCase{-2.5e-10, "-2.5e-10"}, DoubleCase{5e-324, "5e-324"},
        DoubleCase{1.7976931348623157e308, "1.7976931348623157e308"}));

TEST(JsonWriter, NonFiniteIsNull) {
  EXPECT_EQ(format_json_double(std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonWriter, ReadThenWriteIsStable) {
  // The keys start out of order and one letter is escaped, so the first output differs from the
  // input: keys sorted, the letter as UTF-8 bytes. The pretty form must then parse to an equal
  // value.
  const std::string text = R"({"b":[1,-2,3.25,"\u00e9\n"],"a":{"y":null,"x":false}})";
  auto v = parse_json(text);
  ASSERT_TRUE(v.ok());
  const std::string compact = write_json_compact(*v);
  EXPECT_EQ(compact, "{\"a\":{\"x\":false,\"y\":null},\"b\":[1,-2,3.25,\"\xC3\xA9\\n\"]}");
  auto again = parse_json(write_json_pretty(*v));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *v);
}

}  // namespace
}  // namespace vq
