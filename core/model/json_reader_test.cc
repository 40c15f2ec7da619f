/*
 * Drives the JSON reader with whole texts, through parse_json or read_document, and compares the
 * values read, or the exact description and position of the error, with what is expected. Two
 * parameterised tables carry the bulk of the faults: one reads each text as an arbitrary value,
 * the other asks for a particular scalar kind through read_as. Single tests cover nesting depth,
 * escapes, number kinds and repeated keys. read_document builds a new reader for each text, so no
 * position, budget or error passes from one case to the next.
 */
#include "core/model/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/model/json_writer.h"

namespace vq {
namespace {

// A text that must fail and the error it must give. The text is a std::string so that a generated
// one, such as a 1 followed by 400 zeros, fits the table beside the literals.
struct ErrorCase {
  std::string text;
  std::string description;
  uint64_t line;
  // Counted in bytes, not characters. It is 0 when the text ends right after a line feed, or is
  // empty, because no byte of that line precedes the position.
  uint64_t column;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter of a
// failing case; the text goes out raw, control characters included.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << '\'' << c.text << '\''; }

// ---------------------------------------------------------------------------
// Syntax faults of the JSON text, read as an arbitrary value.

class JsonSyntaxError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(JsonSyntaxError, ReportsDescriptionAndPosition) {
  const ErrorCase& c = GetParam();
  auto r = parse_json(c.text);
  // Must be an ASSERT: the lines below read the error, which a successful result does not have.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().description, c.description);
  EXPECT_EQ(r.error().line, c.line);
  EXPECT_EQ(r.error().column, c.column);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonSyntaxError,
    ::testing::Values(
        ErrorCase{"", "EOF while parsing a value", 1, 0},
        ErrorCase{"   ", "EOF while parsing a value", 1, 3},
        ErrorCase{" \n\t\r\n", "EOF while parsing a value", 3, 0},
        ErrorCase{"\xEF\xBB\xBF{}", "expected value", 1, 1},
        ErrorCase{"\f{}", "expected value", 1, 1}, ErrorCase{"\xC2\xA0{}", "expected value", 1, 1},
        ErrorCase{"// c\n{}", "expected value", 1, 1},
        ErrorCase{"{} {}", "trailing characters", 1, 4},
        ErrorCase{"1\n2", "trailing characters", 2, 1},
        ErrorCase{"[", "EOF while parsing a list", 1, 1},
        ErrorCase{"[1,2", "EOF while parsing a list", 1, 4},
        ErrorCase{"[1,", "EOF while parsing a value", 1, 3},
        ErrorCase{"[1 2]", "expected `,` or `]`", 1, 4}, ErrorCase{"[1,]", "trailing comma", 1, 4},
        ErrorCase{"[,1]", "expected value", 1, 2},
        ErrorCase{"{", "EOF while parsing an object", 1, 1},
        ErrorCase{"{\"a\"", "EOF while parsing an object", 1, 4},
        ErrorCase{"{\"a\":", "EOF while parsing a value", 1, 5},
        ErrorCase{"{\"a\":1", "EOF while parsing an object", 1, 6},
        ErrorCase{"{\"a\":1,", "EOF while parsing a value", 1, 7},
        ErrorCase{"{\"a\" 1}", "expected `:`", 1, 6},
        ErrorCase{"{\"a\":1 2}", "expected `,` or `}`", 1, 8},
        ErrorCase{"{\"a\":1,}", "trailing comma", 1, 8},
        ErrorCase{"{1:2}", "key must be a string", 1, 2},
        ErrorCase{"{\"a\":1,,}", "key must be a string", 1, 8},
        ErrorCase{"\"abc", "EOF while parsing a string", 1, 4},
        ErrorCase{"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1,
                  3},
        ErrorCase{"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1,
                  3},
        ErrorCase{"\"\\x\"", "invalid escape", 1, 3},
        ErrorCase{"\"\\U0041\"", "invalid escape", 1, 3},
        ErrorCase{"\"\\u12g4\"", "invalid escape", 1, 6},
        ErrorCase{"\"\\u12", "EOF while parsing a string", 1, 5},
        ErrorCase{"\"\\", "EOF while parsing a string", 1, 2},
        ErrorCase{"\"\\udc00\"", "lone leading surrogate in hex escape", 1, 7},
        ErrorCase{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
        ErrorCase{"\"\\ud800x\"", "unexpected end of hex escape", 1, 8},
        ErrorCase{"\"\\ud800\"", "unexpected end of hex escape", 1, 8},
        ErrorCase{"\"\\ud800\\n\"", "unexpected end of hex escape", 1, 9},
        ErrorCase{"nul", "EOF while parsing a value", 1, 3},
        ErrorCase{"nulx", "expected ident", 1, 4}, ErrorCase{"True", "expected value", 1, 1},
        ErrorCase{"tru e", "expected ident", 1, 4},
        ErrorCase{"fals", "EOF while parsing a value", 1, 4},
        ErrorCase{"nullx", "trailing characters", 1, 5}, ErrorCase{"+1", "expected value", 1, 1},
        ErrorCase{".5", "expected value", 1, 1}, ErrorCase{"01", "invalid number", 1, 2},
        ErrorCase{"-01", "invalid number", 1, 3}, ErrorCase{"-", "EOF while parsing a value", 1, 1},
        ErrorCase{"-a", "invalid number", 1, 2}, ErrorCase{"1.", "EOF while parsing a value", 1, 2},
        ErrorCase{"1.e5", "invalid number", 1, 3},
        ErrorCase{"1e", "EOF while parsing a value", 1, 2},
        ErrorCase{"1e+", "EOF while parsing a value", 1, 3},
        ErrorCase{"1e+x", "invalid number", 1, 4}, ErrorCase{"1e400", "number out of range", 1, 5},
        ErrorCase{"-1.5e99999999999999999999", "number out of range", 1, 25},
        ErrorCase{"1" + std::string(400, '0'), "number out of range", 1, 401},
        // A fault at a line feed belongs to the line it ends.
        ErrorCase{"{\n  \"a\": tru\n}", "expected ident", 2, 11},
        ErrorCase{"[\n1,\n\n]", "trailing comma", 4, 1}));

// The budget starts at 128 and entering fails when one unit is left, so 127 brackets may be open
// at once and the 128th is refused, at column 128.
TEST(JsonReader, NestingBudgetAllows127Levels) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json(ok).ok());
  auto deep = parse_json(std::string(128, '[') + std::string(128, ']'));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().description, "recursion limit exceeded");
  EXPECT_EQ(deep.error().column, 128u);
  // Units are given back on leaving, so siblings do not add up.
  std::string siblings = "[";
  // Each sibling goes 100 deep inside the outer array, so at most 101 levels are open. If units
  // were not returned, the outer array and first sibling would leave 27 of 128 and the second
  // sibling would already fail.
  for (int i = 0; i < 300; ++i) siblings += std::string(100, '[') + std::string(100, ']') + ",";
  // Every sibling above ends with a comma, so one more value is needed before the closing bracket;
  // an object also exercises the budget for braces.
  siblings += "{\"a\":{}}]";
  EXPECT_TRUE(parse_json(siblings).ok());
  // Far deeper input fails with the same error instead of exhausting the stack.
  auto huge = parse_json(std::string(1'000'000, '{'));
  ASSERT_FALSE(huge.ok());
  // The second brace stands where a key is required, so this text fails at depth one and never
  // reaches the budget. Only the array text below does.
  EXPECT_EQ(huge.error().description, "key must be a string");
  auto huge_arrays = parse_json(std::string(1'000'000, '['));
  ASSERT_FALSE(huge_arrays.ok());
  EXPECT_EQ(huge_arrays.error().description, "recursion limit exceeded");
}

TEST(JsonReader, ReadsValuesAndTrailingWhiteSpace) {
  auto r = parse_json(
      " {\"b\": [true, false, null, -7, 0, 18446744073709551615, 2.5, -0, 1e-400],"
      " \"a\": \"x\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"} \n\n\t ");
  ASSERT_TRUE(r.ok()) << r.error().description;
  const JsonValue& v = *r;
  ASSERT_TRUE(v.is_object());
  // The text has "b" first; members are held in key order, so "a" comes out at index 0.
  EXPECT_EQ(v.as_object()[0].key, "a");
  EXPECT_EQ(v.find("a")->as_string(), "x\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  const JsonArray& b = v.find("b")->as_array();
  // Stops the test before the indexing below if an entry is missing.
  ASSERT_EQ(b.size(), 9u);
  EXPECT_TRUE(b[0].as_bool());
  EXPECT_FALSE(b[1].as_bool());
  EXPECT_TRUE(b[2].is_null());
  EXPECT_EQ(b[3].as_signed(), -7);
  EXPECT_EQ(b[4].as_unsigned(), 0u);
  // The largest whole number that stays unsigned; one more would be read as floating.
  EXPECT_EQ(b[5].as_unsigned(), UINT64_MAX);
  EXPECT_EQ(b[6].as_double(), 2.5);
  ASSERT_TRUE(b[7].is_double());
  // Minus zero is read as floating because an integer cannot keep its sign. -0.0 == 0.0 holds, so
  // only signbit can tell them apart.
  EXPECT_TRUE(std::signbit(b[7].as_double()));
  ASSERT_TRUE(b[8].is_double());
  // Too small a magnitude rounds to zero and is accepted, whereas too large a one, such as 1e400,
  // is an error.
  EXPECT_EQ(b[8].as_double(), 0.0);
}

TEST(JsonReader, RepeatedKeyInArbitraryObjectKeepsLaterValue) {
  auto r = parse_json(R"({"z":1,"a":2,"z":3,"a":4,"m":5})");
  ASSERT_TRUE(r.ok());
  // Writing the value back shows both effects at once: the later 3 and 4 replace 1 and 2, and the
  // keys appear sorted rather than in text order.
  EXPECT_EQ(write_json_compact(*r), R"({"a":4,"m":5,"z":3})");
}

// FF can never occur in UTF-8, yet it comes through unchanged next to a valid three-byte
// character: string contents are copied without checking their encoding, so users of the value
// cannot assume valid UTF-8.
TEST(JsonReader, RawNonAsciiBytesPassThrough) {
  auto r = parse_json("\"\xE2\x82\xAC \xFF\"");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->as_string(), "\xE2\x82\xAC \xFF");
}

// ---------------------------------------------------------------------------
// Scalars read as a wanted kind: values and type errors.

enum class Want { u64, text, boolean };

// One text read as a wanted kind. No line is stored because every text in the table is a single
// line.
struct ScalarCase {
  Want want;
  std::string text;
  std::string description;  // empty: reads
  // Ignored when the description is empty.
  uint64_t column;
};

void PrintTo(const ScalarCase& c, std::ostream* os) { *os << '\'' << c.text << '\''; }

// Turns each kind into text so that one table and one result type serve all three. The lambda has
// the bool(JsonReader&, T&) form, so read_document takes the error from the reader when it returns
// false and checks for trailing characters when it returns true.
JsonRead<std::string> read_as(Want want, const std::string& text) {
  return read_document<std::string>(text, [want](JsonReader& r, std::string& out) {
    switch (want) {
      case Want::u64: {
        uint64_t u = 0;
        if (!r.read_u64(u)) return false;
        out = std::to_string(u);
        return true;
      }
      case Want::text:
        return r.read_string(out);
      case Want::boolean: {
        bool b = false;
        if (!r.read_bool(b)) return false;
        out = b ? "true" : "false";
        return true;
      }
    }
    // Not reached for the three kinds, which all return inside the switch. A kind added without a
    // case would fail here with no message set by a read.
    return false;
  });
}

class JsonScalar : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(JsonScalar, ReadsOrFailsWithTypeError) {
  const ScalarCase& c = GetParam();
  auto r = read_as(c.want, c.text);
  if (c.description.empty()) {
    // Only success is checked, not the value that was read.
    EXPECT_TRUE(r.ok()) << r.error().description;
    return;
  }
  ASSERT_FALSE(r.ok()) << *r;
  EXPECT_EQ(r.error().description, c.description);
  EXPECT_EQ(r.error().line, 1u);
  EXPECT_EQ(r.error().column, c.column);
}

// Type errors point just after the token: in ` -5 ` that is column 3, the leading space counted
// and the trailing one not. A negative integer is an invalid value for u64, but 5.0 and 2^64 are
// floating and so an invalid type. `[1]` gives column 1 because only its bracket is consumed, and
// `nope` is tried as null, failing at its second letter.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JsonScalar,
    ::testing::Values(
        ScalarCase{Want::u64, "5", "", 0}, ScalarCase{Want::u64, "0", "", 0},
        ScalarCase{Want::u64, "18446744073709551615", "", 0},
        ScalarCase{Want::u64, "5.0", "invalid type: floating point `5.0`, expected u64", 3},
        ScalarCase{Want::u64, "1e2", "invalid type: floating point `100.0`, expected u64", 3},
        ScalarCase{Want::u64, " -5 ", "invalid value: integer `-5`, expected u64", 3},
        ScalarCase{Want::u64, "18446744073709551616",
                   "invalid type: floating point `1.8446744073709552e19`, expected u64", 20},
        ScalarCase{Want::u64, "-0", "invalid type: floating point `-0.0`, expected u64", 2},
        ScalarCase{Want::u64, "-9223372036854775808",
                   "invalid value: integer `-9223372036854775808`, expected u64", 20},
        ScalarCase{Want::u64, "-9223372036854775809",
                   "invalid type: floating point `-9.223372036854776e18`, expected u64", 20},
        ScalarCase{Want::u64, "1e400", "number out of range", 5},
        ScalarCase{Want::u64, "\"5\"", "invalid type: string \"5\", expected u64", 3},
        ScalarCase{Want::u64, "null", "invalid type: null, expected u64", 4},
        ScalarCase{Want::u64, "-", "EOF while parsing a value", 1},
        ScalarCase{Want::text, "\"\"", "", 0}, ScalarCase{Want::text, "\"a\\tb\"", "", 0},
        ScalarCase{Want::text, "5", "invalid type: integer `5`, expected a string", 1},
        ScalarCase{Want::text, "-12", "invalid type: integer `-12`, expected a string", 3},
        ScalarCase{Want::text, "0.5", "invalid type: floating point `0.5`, expected a string", 3},
        ScalarCase{Want::text, "null", "invalid type: null, expected a string", 4},
        ScalarCase{Want::text, "true", "invalid type: boolean `true`, expected a string", 4},
        ScalarCase{Want::text, "[1]", "invalid type: sequence, expected a string", 1},
        ScalarCase{Want::text, "{\"a\":1}", "invalid type: map, expected a string", 1},
        ScalarCase{Want::text, "nope", "expected ident", 2},
        ScalarCase{Want::text, "}", "expected value", 1},
        ScalarCase{Want::text, "", "EOF while parsing a value", 0},
        ScalarCase{Want::boolean, "false", "", 0},
        ScalarCase{Want::boolean, "\"a\\\"b\\\\c\\n\\u0001\"",
                   "invalid type: string \"a\\\"b\\\\c\\n\\u{1}\", expected a boolean", 17},
        ScalarCase{Want::boolean, "1.5", "invalid type: floating point `1.5`, expected a boolean",
                   3},
        ScalarCase{Want::boolean, "1e-7", "invalid type: floating point `1e-7`, expected a boolean",
                   4},
        ScalarCase{Want::boolean, "false false", "trailing characters", 7}));

TEST(JsonReader, NullAcceptsOnlyTheLiteral) {
  auto read_null = [](const std::string& text) {
    // The int merely gives read_document a result type; it is never written, and success alone is
    // the answer.
    return read_document<int>(text, [](JsonReader& r, int&) { return r.read_null(); });
  };
  EXPECT_TRUE(read_null("null").ok());
  EXPECT_EQ(read_null("1").error().description, "invalid type: integer `1`, expected unit");
  // The first letter commits the reader to the literal null, so this is a syntax error and not a
  // type error.
  EXPECT_EQ(read_null("nil").error().description, "expected ident");
}

TEST(JsonReader, FormatsErrorPositionWithLineAndColumn) {
  auto r = parse_json("{\n  \"a\": 1,\n}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().description, "trailing comma");
  EXPECT_EQ(r.error().line, 3u);
  EXPECT_EQ(r.error().column, 1u);
}

}  // namespace
}  // namespace vq
