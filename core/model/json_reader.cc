/*
 * A recursive descent JSON parser that reads text_ through the cursor pos_. Each read method
 * returns true with pos_ after what it read, or false with the reason and position stored in
 * error_, and its caller must then stop at once. Whole values are built by push_value on the
 * shared stack_, while callers that know the expected type use read_string, read_u64 and the entry
 * and key methods directly. budget_ limits how deeply containers may nest.
 */
#include "core/model/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

#include "core/model/json_writer.h"
#include "os/utf.h"

namespace vq {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that end a plain run inside a string: quote, backslash, controls.
constexpr auto kStringStop = [] {
  struct Table {
    bool stop[256];
  } t{};
  // Bytes from 0x80 up are not marked, so UTF-8 sequences stay inside a plain run. Lookups cast to
  // unsigned char, since a negative char would index before the table.
  for (int i = 0; i < 0x20; ++i) t.stop[i] = true;
  t.stop[static_cast<unsigned char>('"')] = true;
  t.stop[static_cast<unsigned char>('\\')] = true;
  return t;
}();

// The kind tells which of u, i and d was filled in, so it must be checked before one is read.
std::string number_text(const JsonNumber& n) {
  switch (n.kind) {
    case JsonValue::Kind::unsigned_integer:
      return "integer `" + std::to_string(n.u) + "`";
    case JsonValue::Kind::signed_integer:
      return "integer `" + std::to_string(n.i) + "`";
    default:
      return "floating point `" + format_json_double(n.d) + "`";
  }
}

}  // namespace

JsonReadError JsonReader::error_after_offset(std::string_view description, std::size_t end) const {
  if (end > text_.size()) end = text_.size();
  uint64_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return JsonReadError{std::string(description), line, end - line_start};
}

// Places an error on the byte at offset itself, one column further than error_after_offset: in "[1
// 2]" offset 3 is column 4. At the end of the text there is no such byte, so the last one is
// reported.
JsonReadError JsonReader::error_at_offset(std::string_view description, std::size_t offset) const {
  if (offset >= text_.size()) return error_after_offset(description, text_.size());
  // The offending byte belongs to its own line, even when it is a line feed.
  JsonReadError e = error_after_offset(description, offset);
  e.column += 1;
  return e;
}

// For a byte that is wrong and not yet consumed. It returns false so that callers can fail in a
// single return statement.
bool JsonReader::fail_here(std::string_view description) {
  error_ = error_at_offset(description, pos_);
  return false;
}

// For input already consumed whose meaning is wrong, such as a number of the wrong type; the
// position is its last byte.
bool JsonReader::fail_after(std::string_view description) {
  error_ = error_after_offset(description, pos_);
  return false;
}

bool JsonReader::fail_with(JsonReadError error) {
  error_ = std::move(error);
  return false;
}

// Starts at the first letter, which callers have only peeked at. What follows the word is not
// checked: "nullx" succeeds here and leaves the x for the next step to reject.
bool JsonReader::parse_literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    if (text_[pos_] != expected) return fail_here("expected ident");
    ++pos_;
  }
  return true;
}

// Needs exactly four digits, in either case, and leaves pos_ after them. "00e9" builds up as 0, 0,
// 14, 233.
bool JsonReader::parse_hex4(uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    const char c = text_[pos_];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return fail_here("invalid escape");
    }
    out = out * 16 + digit;
    ++pos_;
  }
  return true;
}

// Expects pos_ just after the opening quote and leaves it just after the closing one. It appends
// to out without clearing it, and on failure out keeps the part decoded so far.
bool JsonReader::scan_string_body(std::string& out) {
  const char* data = text_.data();
  const std::size_t n = text_.size();
  for (;;) {
    std::size_t run = pos_;
    while (pos_ < n && !kStringStop.stop[static_cast<unsigned char>(data[pos_])]) ++pos_;
    // Copies everything up to the next stop byte at once; the run is empty when two escapes are
    // adjacent.
    out.append(data + run, pos_ - run);
    if (pos_ >= n) return fail_here("EOF while parsing a string");
    const char c = data[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    // The quote is handled above, so a stop byte other than a backslash must be a raw control
    // character.
    if (c != '\\') {
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    ++pos_;
    if (pos_ >= n) return fail_here("EOF while parsing a string");
    const char e = data[pos_];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out += e;
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        ++pos_;
        uint32_t cp = 0;
        if (!parse_hex4(cp)) return false;
        // A low surrogate may only appear as the second half of a pair, which the branch below
        // consumes.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return fail_after("lone leading surrogate in hex escape");
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ >= n) return fail_here("EOF while parsing a string");
          if (data[pos_] != '\\') return fail_here("unexpected end of hex escape");
          ++pos_;
          if (pos_ >= n) return fail_here("EOF while parsing a string");
          if (data[pos_] != 'u') return fail_here("unexpected end of hex escape");
          ++pos_;
          uint32_t low = 0;
          if (!parse_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) {
            return fail_after("lone leading surrogate in hex escape");
          }
          // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        os::append_utf8(out, static_cast<char32_t>(cp));
        continue;  // pos_ already stands after the escape
      }
      default:
        return fail_here("invalid escape");
    }
    // Single-letter escapes leave pos_ on the letter, so it is stepped over here.
    ++pos_;
  }
}

// Checks the grammar by hand while adding up the integer part, then chooses the kind. "7" is
// unsigned and "-7" signed; "7.0", "7e0", "-0" and integers too large for 64 bits become floating.
bool JsonReader::read_number(JsonNumber& out) {
  const char* data = text_.data();
  const std::size_t n = text_.size();
  const std::size_t start = pos_;
  bool negative = false;
  if (pos_ < n && data[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= n) return fail_here("EOF while parsing a value");
  uint64_t whole = 0;
  bool overflow = false;
  const std::size_t int_start = pos_;
  // A leading zero must stand alone, so "01" fails at the 1.
  if (data[pos_] == '0') {
    ++pos_;
    if (pos_ < n && is_digit(data[pos_])) return fail_here("invalid number");
  } else if (is_digit(data[pos_])) {
    while (pos_ < n && is_digit(data[pos_])) {
      const uint64_t d = static_cast<uint64_t>(data[pos_] - '0');
      // Tested before multiplying, because unsigned arithmetic wraps silently. With whole at
      // 1844674407370955161 a next digit 5 still fits and 6 does not. After an overflow whole is
      // meaningless and is not used.
      if (whole > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
      whole = whole * 10 + d;
      ++pos_;
    }
  } else {
    return fail_here(negative ? "invalid number" : "expected value");
  }
  const std::size_t int_len = pos_ - int_start;
  bool is_float = false;
  std::size_t frac_start = pos_, frac_len = 0;
  if (pos_ < n && data[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= n) return fail_here("EOF while parsing a value");
    if (!is_digit(data[pos_])) return fail_here("invalid number");
    frac_start = pos_;
    while (pos_ < n && is_digit(data[pos_])) ++pos_;
    frac_len = pos_ - frac_start;
  }
  int64_t exponent = 0;
  if (pos_ < n && (data[pos_] == 'e' || data[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    bool exp_negative = false;
    if (pos_ < n && (data[pos_] == '+' || data[pos_] == '-')) {
      exp_negative = data[pos_] == '-';
      ++pos_;
    }
    if (pos_ >= n) return fail_here("EOF while parsing a value");
    if (!is_digit(data[pos_])) return fail_here("invalid number");
    while (pos_ < n && is_digit(data[pos_])) {
      // Stops growing once it reaches 1'000'000'000, so a long exponent cannot overflow int64_t;
      // its remaining digits are still consumed.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (data[pos_] - '0');
      ++pos_;
    }
    if (exp_negative) exponent = -exponent;
  }
  if (!is_float && !overflow) {
    if (!negative) {
      out.kind = JsonValue::Kind::unsigned_integer;
      out.u = whole;
      return true;
    }
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    // Zero is left out so that "-0" goes on to the floating branch and keeps its sign.
    if (whole != 0 && whole <= kMinMagnitude) {
      out.kind = JsonValue::Kind::signed_integer;
      // The magnitude 2^63 does not fit in int64_t, so negating it after the cast would overflow;
      // the minimum is used directly.
      out.i = whole == kMinMagnitude ? std::numeric_limits<int64_t>::min()
                                     : -static_cast<int64_t>(whole);
      return true;
    }
  }
  out.kind = JsonValue::Kind::floating;
  double d = 0;
  // Parses again from the sign, since whole holds neither fraction nor exponent.
  const auto r = std::from_chars(data + start, data + pos_, d);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: decide by the decimal magnitude of the first
    // significant digit.
    int64_t magnitude = 0;
    // With a nonzero integer part its first digit is the significant one: "123e400" gives 3 - 1 +
    // 400 = 402, which is out of range.
    if (!(int_len == 1 && data[int_start] == '0')) {
      magnitude = static_cast<int64_t>(int_len) - 1 + exponent;
    } else {
      std::size_t zeros = 0;
      while (zeros < frac_len && data[frac_start + zeros] == '0') ++zeros;
      // Zeros after the point push the first significant digit further down: "0.001e-400" has two,
      // giving -400 - 2 - 1 = -403, so the result is zero.
      magnitude = exponent - static_cast<int64_t>(zeros) - 1;
    }
    if (magnitude > 0) return fail_after("number out of range");
    // Numbers too small to represent are accepted as zero with their sign kept.
    d = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != data + pos_) {
    return fail_after("invalid number");  // not reached for grammar-checked text
  }
  out.d = d;
  return true;
}

// Consumes scalars whole, so that a type error points at their last byte and a malformed scalar
// reports its own syntax error instead. Of arrays and objects only the opening bracket is read.
bool JsonReader::describe_found(std::string& found) {
  const int c = peek();
  switch (c) {
    case kEnd:
      return fail_here("EOF while parsing a value");
    case 'n':
      if (!parse_literal("null")) return false;
      found = "null";
      return true;
    case 't':
      if (!parse_literal("true")) return false;
      found = "boolean `true`";
      return true;
    case 'f':
      if (!parse_literal("false")) return false;
      found = "boolean `false`";
      return true;
    case '"': {
      ++pos_;
      std::string s;
      if (!scan_string_body(s)) return false;
      found = "string " + quote_found_string(s);
      return true;
    }
    case '[':
      ++pos_;
      found = "sequence";
      return true;
    case '{':
      ++pos_;
      found = "map";
      return true;
    default:
      if (c == '-' || is_digit(static_cast<char>(c))) {
        JsonNumber n;
        if (!read_number(n)) return false;
        found = number_text(n);
        return true;
      }
      return fail_here("expected value");
  }
}

bool JsonReader::type_error(std::string_view wanted) {
  std::string found;
  // On failure error_ already holds the syntax error, which takes precedence over the type
  // mismatch.
  if (!describe_found(found)) return false;
  std::string description = "invalid type: ";
  description += found;
  description += ", expected ";
  description += wanted;
  return fail_after(description);
}

bool JsonReader::read_string(std::string& out) {
  if (peek() != '"') return type_error("a string");
  ++pos_;
  out.clear();
  return scan_string_body(out);
}

// A negative integer such as -5 is an invalid value, while 1.5, -0 and 18446744073709551616 are
// read as floating and so reported as an invalid type.
bool JsonReader::read_u64(uint64_t& out) {
  const int c = peek();
  if (c != '-' && !(c >= '0' && c <= '9')) return type_error("u64");
  JsonNumber n;
  if (!read_number(n)) return false;
  switch (n.kind) {
    case JsonValue::Kind::unsigned_integer:
      out = n.u;
      return true;
    case JsonValue::Kind::signed_integer:
      return fail_after("invalid value: " + number_text(n) + ", expected u64");
    default:
      return fail_after("invalid type: " + number_text(n) + ", expected u64");
  }
}

bool JsonReader::read_bool(bool& out) {
  const int c = peek();
  if (c == 't') {
    // Set before the word is checked, so out may have changed even when the call fails.
    out = true;
    return parse_literal("true");
  }
  if (c == 'f') {
    out = false;
    return parse_literal("false");
  }
  return type_error("a boolean");
}

// The wanted text is used only in the error message, where it names what the caller would have
// accepted.
bool JsonReader::read_null(std::string_view wanted) {
  if (peek() == 'n') return parse_literal("null");
  return type_error(wanted);
}

// The caller must already have seen the opening bracket at pos_. The budget is checked before it
// is spent, so the error points at the bracket that goes too deep: a budget of 3 opens two levels
// and fails on the third.
bool JsonReader::enter_array() {
  if (budget_ <= 1) return fail_here("recursion limit exceeded");
  --budget_;
  ++pos_;
  return true;
}

// Objects and arrays draw on the same budget, so mixed nesting counts as one depth.
bool JsonReader::enter_object() { return enter_array(); }

// Call with first set to true once per array, then false. When more is true the caller must read
// an entry next; when it is false the closing bracket has been consumed. "[,1]" passes here and
// fails when the entry is read.
bool JsonReader::next_entry(bool first, bool& more) {
  int c = peek();
  if (c == ']') {
    ++pos_;
    more = false;
    return true;
  }
  if (c == kEnd) return fail_here("EOF while parsing a list");
  if (!first) {
    if (c != ',') return fail_here("expected `,` or `]`");
    ++pos_;
    if (peek() == ']') return fail_here("trailing comma");
  }
  more = true;
  return true;
}

// Works like next_entry, but also reads the key. With more set, expect_colon and then a value must
// follow.
bool JsonReader::next_key(bool first, bool& more, std::string& key) {
  int c = peek();
  if (c == '}') {
    ++pos_;
    more = false;
    return true;
  }
  if (c == kEnd) return fail_here("EOF while parsing an object");
  if (!first) {
    if (c != ',') return fail_here("expected `,` or `}`");
    ++pos_;
    c = peek();
    if (c == '}') return fail_here("trailing comma");
    if (c == kEnd) return fail_here("EOF while parsing a value");
  }
  if (c != '"') return fail_here("key must be a string");
  ++pos_;
  // The caller reuses one key string for all members, and scan_string_body only appends.
  key.clear();
  if (!scan_string_body(key)) return false;
  more = true;
  return true;
}

bool JsonReader::expect_colon() {
  const int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c == kEnd) return fail_here("EOF while parsing an object");
  return fail_here("expected `:`");
}

// Closes an array read by position after its last expected entry. Any further entry is an error,
// reported at its first byte, while ",]" counts as a trailing comma.
bool JsonReader::end_positional() {
  const int c = peek();
  if (c == ']') {
    ++pos_;
    return true;
  }
  if (c == kEnd) return fail_here("EOF while parsing a list");
  if (c == ',') {
    ++pos_;
    if (peek() == ']') return fail_here("trailing comma");
  }
  return fail_here("trailing characters");
}

bool JsonReader::expect_end() {
  if (peek() == kEnd) return true;
  return fail_here("trailing characters");
}

// On success push_value leaves exactly one entry above base. On failure half-read containers may
// leave several, which are dropped so that the reader's stack is as before; out is then unchanged.
bool JsonReader::read_value(JsonValue& out) {
  const std::size_t base = stack_.size();
  if (!push_value()) {
    stack_.resize(base);
    return false;
  }
  out = std::move(stack_.back().value);
  stack_.pop_back();
  return true;
}

// Turns the stack entries from base upwards into members with strictly ascending keys, then
// removes them. m points into stack_, so nothing may be pushed before the moves are done.
JsonObject JsonReader::take_members(std::size_t base) {
  const std::size_t n = stack_.size() - base;
  JsonMember* m = stack_.data() + base;
  JsonObject members;
  bool sorted_unique = true;
  // Keys already in strict order need no sorting; zero or one member passes without a comparison.
  for (std::size_t i = 1; i < n; ++i) {
    if (!(m[i - 1].key < m[i].key)) {
      sorted_unique = false;
      break;
    }
  }
  if (sorted_unique) {
    members.assign(std::make_move_iterator(m), std::make_move_iterator(m + n));
  } else {
    // Sort positions, not members, so that each member moves once; the sort
    // is stable, so of repeated keys the later one comes last and is kept.
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) order_[i] = static_cast<uint32_t>(i);
    auto less = [m](uint32_t a, uint32_t b) { return m[a].key < m[b].key; };
    // Short lists use an insertion sort, which needs no extra buffer. less is strict, so equal
    // keys do not pass each other and the order stays stable.
    if (n <= 24) {
      for (std::size_t i = 1; i < n; ++i) {
        const uint32_t x = order_[i];
        std::size_t j = i;
        for (; j > 0 && less(x, order_[j - 1]); --j) order_[j] = order_[j - 1];
        order_[j] = x;
      }
    } else {
      std::stable_sort(order_.begin(), order_.end(), less);
    }
    members.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Skips a member when the next one has the same key. Keys b, a, b sort to positions 1, 0, 2;
      // position 0 is dropped and the last b is kept. Only members not yet moved are compared.
      if (i + 1 < n && m[order_[i + 1]].key == m[order_[i]].key) continue;
      members.push_back(std::move(m[order_[i]]));
    }
  }
  stack_.resize(base);
  return members;
}

// Reads one value and pushes it onto the scratch stack (with an empty key);
// array entries and object members collect there until their container
// closes and moves them into place, so every value is moved only once.
bool JsonReader::push_value() {
  const int c = peek();
  switch (c) {
    case kEnd:
      return fail_here("EOF while parsing a value");
    case 'n':
      if (!parse_literal("null")) return false;
      stack_.emplace_back();
      return true;
    case 't':
      if (!parse_literal("true")) return false;
      stack_.push_back(JsonMember{{}, JsonValue(true)});
      return true;
    case 'f':
      if (!parse_literal("false")) return false;
      stack_.push_back(JsonMember{{}, JsonValue(false)});
      return true;
    case '"': {
      ++pos_;
      std::string s;
      if (!scan_string_body(s)) return false;
      stack_.push_back(JsonMember{{}, JsonValue(std::move(s))});
      return true;
    }
    case '[': {
      if (!enter_array()) return false;
      // Everything above this mark belongs to this array, because nested containers reduce
      // themselves to one entry before they return.
      const std::size_t base = stack_.size();
      bool more = false;
      for (bool first = true;; first = false) {
        if (!next_entry(first, more)) return false;
        if (!more) break;
        if (!push_value()) return false;
      }
      leave();
      JsonArray items;
      items.reserve(stack_.size() - base);
      for (std::size_t i = base; i < stack_.size(); ++i) {
        items.push_back(std::move(stack_[i].value));
      }
      stack_.resize(base);
      stack_.push_back(JsonMember{{}, JsonValue(std::move(items))});
      return true;
    }
    case '{': {
      if (!enter_object()) return false;
      const std::size_t base = stack_.size();
      bool more = false;
      std::string key;
      for (bool first = true;; first = false) {
        if (!next_key(first, more, key)) return false;
        if (!more) break;
        if (!expect_colon()) return false;
        if (!push_value()) return false;
        // The value just read is on top with an empty key. Its name is attached only now, since
        // parsing the value may push and pop other entries.
        stack_.back().key = std::move(key);
      }
      leave();
      // take_members supplies the order and uniqueness that from_sorted_members is named for, and
      // clears the stack back to base before the object is pushed.
      JsonValue object = JsonValue::from_sorted_members(take_members(base));
      stack_.push_back(JsonMember{{}, std::move(object)});
      return true;
    }
    default: {
      if (c != '-' && !is_digit(static_cast<char>(c))) return fail_here("expected value");
      JsonNumber n;
      if (!read_number(n)) return false;
      switch (n.kind) {
        case JsonValue::Kind::unsigned_integer:
          stack_.push_back(JsonMember{{}, JsonValue(n.u)});
          break;
        case JsonValue::Kind::signed_integer:
          stack_.push_back(JsonMember{{}, JsonValue(n.i)});
          break;
        default:
          stack_.push_back(JsonMember{{}, JsonValue(n.d)});
          break;
      }
      return true;
    }
  }
}

std::string quote_found_string(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 15];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Adapts the bool-and-error_ style of the reader to a returned result; the error is taken out only
// after a failure.
JsonRead<JsonValue> read_json_value(JsonReader& reader) {
  JsonValue value;
  if (!reader.read_value(value)) return reader.take_error();
  return value;
}

// Passes read_json_value as the step that reads the root value, so the text is parsed as a value
// of any kind.
JsonRead<JsonValue> parse_json(std::string_view text) {
  return read_document<JsonValue>(text, read_json_value);
}

}  // namespace vq
