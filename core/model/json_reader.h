// JsonReader: the one reader of JSON text beneath every document reader.
//
// It reads a UTF-8 text value by value. Primitives return true on success;
// on failure they return false and leave the reading error in the reader
// (error()). The first fault ends the reading: callers pass `false` straight
// up, and whole-document reading turns it into a JsonRead<T> error.
//
// Error positions: line = 1 + line feeds before the position; column = bytes
// between the start of that line and the position. A syntax fault points AT
// the offending character (a fault at the first character of a line is
// column 1), or at the end of the text. Faults about a token that was read
// (wrong type, unknown or repeated key, unknown variant, number out of range)
// point just after that token; for an array or object of the wrong type the
// token is its opening bracket. A missing field points just after "}", an
// invalid length just after "]".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/model/errors.h"
#include "core/model/json_value.h"

namespace vq {

// A reading result: the value or the reading error.
template <class T>
using JsonRead = BasicResult<T, JsonReadError>;

// A number as read: whole numbers without sign up to 2^64-1 are unsigned,
// negative whole numbers down to -2^63 are signed, everything else
// (fractions, exponents, larger magnitudes, minus zero) is floating.
struct JsonNumber {
  JsonValue::Kind kind = JsonValue::Kind::unsigned_integer;
  uint64_t u = 0;
  int64_t i = 0;
  double d = 0;
};

class JsonReader {
 public:
  static constexpr int kEnd = -1;
  static constexpr uint32_t kNestingBudget = 128;

  explicit JsonReader(std::string_view text) : text_(text) {}

  // Skips white space (space, tab, line feed, carriage return) and returns the
  // next byte (0-255) without consuming it, or kEnd at the end of the text.
  int peek() {
    const std::size_t n = text_.size();
    while (pos_ < n) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
        return static_cast<unsigned char>(c);
      }
      ++pos_;
    }
    return kEnd;
  }
  // Consumes the byte that peek() returned.
  void advance() { ++pos_; }
  std::size_t position() const { return pos_; }
  std::string_view text() const { return text_; }

  // --- errors -------------------------------------------------------------
  // Syntax rule: at the byte at the current position (or the end of text).
  bool fail_here(std::string_view description);
  // Token rule: just after the bytes consumed so far.
  bool fail_after(std::string_view description);
  // Takes over an error built elsewhere (e.g. by a nested reader function).
  bool fail_with(JsonReadError error);
  const JsonReadError& error() const { return error_; }
  JsonReadError take_error() { return std::move(error_); }
  // The position of byte offset `end` under the token rule.
  JsonReadError error_after_offset(std::string_view description, std::size_t end) const;
  // The position of the byte at `offset` under the syntax rule.
  JsonReadError error_at_offset(std::string_view description, std::size_t offset) const;

  // Fails with "invalid type: {found}, expected {wanted}" describing the value
  // that starts here; if that value is itself malformed, its syntax error is
  // reported instead ("EOF while parsing a value", "expected value", ...).
  bool type_error(std::string_view wanted);

  // --- scalars (each skips leading white space) ---------------------------
  // A JSON string with escapes resolved; other values are a type error with
  // the wanted kind "a string".
  bool read_string(std::string& out);
  // An unsigned 64-bit integer under the number rules (type errors "u64").
  bool read_u64(uint64_t& out);
  // `true` or `false` (type errors "a boolean").
  bool read_bool(bool& out);
  // The literal `null`; a word starting with "n" that is not it is
  // "expected ident"; anything else a type error with wanted kind `wanted`.
  bool read_null(std::string_view wanted = "unit");
  // A number starting here ("-" or a digit); syntax errors otherwise.
  bool read_number(JsonNumber& out);
  // Any JSON value (objects sorted, a repeated key keeps the later value).
  bool read_value(JsonValue& out);

  // --- containers ---------------------------------------------------------
  // Consumes "[" / "{" (the caller has peeked it) using one unit of the
  // nesting budget: "recursion limit exceeded" when only one unit is left.
  bool enter_array();
  bool enter_object();
  // Gives the unit back (after the closing bracket was consumed).
  void leave() { ++budget_; }

  // Array entries: call with first=true right after enter_array(), then with
  // first=false after each entry. Sets `more` when an entry follows (the
  // reader stands before it); otherwise consumes "]". Errors: "expected `,`
  // or `]`", "trailing comma", "EOF while parsing a list".
  bool next_entry(bool first, bool& more);
  // Object members: the same for keys. When a member follows, reads its key
  // into `key` (escapes resolved) and stops right after it (before ":").
  // Otherwise consumes "}". Errors: "key must be a string", "trailing comma",
  // "expected `,` or `}`", "EOF while parsing an object", and right after a
  // comma at the end of the text "EOF while parsing a value".
  bool next_key(bool first, bool& more, std::string& key);
  // ":" after a key ("expected `:`", "EOF while parsing an object").
  bool expect_colon();
  // After the last declared value of a positional record: "]" closes it; a
  // comma followed by "]" is "trailing comma"; anything else is "trailing
  // characters" (at the extra value); the end of text "EOF while parsing a
  // list".
  bool end_positional();

  // After the top value: only white space may follow ("trailing characters").
  bool expect_end();

 private:
  bool scan_string_body(std::string& out);
  bool push_value();
  JsonObject take_members(std::size_t base);
  bool parse_literal(std::string_view word);
  bool parse_hex4(uint32_t& out);
  bool describe_found(std::string& found);

  std::string_view text_;
  std::size_t pos_ = 0;
  uint32_t budget_ = kNestingBudget;
  JsonReadError error_;
  // Scratch stack of the generic value reader: entries of the open arrays
  // and objects, moved into their container once it closes.
  std::vector<JsonMember> stack_;
  std::vector<uint32_t> order_;
};

// The text of a string as a type error shows it: in double quotes, with `"`,
// `\` and control characters escaped by a backslash.
std::string quote_found_string(std::string_view text);

// Reads a whole document: one value by `reader`, then nothing but white space.
// `reader` is either bool(JsonReader&, T&) or JsonRead<T>(JsonReader&).
template <class T, class Reader>
JsonRead<T> read_document(std::string_view text, Reader&& reader) {
  JsonReader r(text);
  if constexpr (std::is_invocable_r_v<bool, Reader&, JsonReader&, T&>) {
    T value{};
    if (!reader(r, value) || !r.expect_end()) return r.take_error();
    return value;
  } else {
    JsonRead<T> value = reader(r);
    if (!value.ok()) return value;
    if (!r.expect_end()) return r.take_error();
    return value;
  }
}

// Reads one arbitrary JSON value.
JsonRead<JsonValue> read_json_value(JsonReader& reader);
// A whole document as a JSON value.
JsonRead<JsonValue> parse_json(std::string_view text);

}  // namespace vq
