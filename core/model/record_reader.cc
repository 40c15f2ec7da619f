/*
 * Builds the message texts that the record templates need and reads enumeration values by name. A
 * record declaration calls make_record_texts once, and later failures join those stored texts with
 * the offending key or index. The error helpers return what the reader's own failure call returns,
 * so a caller reports and stops in one return statement. read_enum_index turns an accepted name
 * into a table index, which the typed caller then maps to its value.
 */
#include "core/model/record_reader.h"

namespace vq {

std::string format_name_list(std::span<const std::string_view> names) {
  std::string out;
  auto quoted = [&out](std::string_view name) {
    out += '`';
    out += name;
    out += '`';
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else if (names.size() > 2) {
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      quoted(names[i]);
    }
  }
  return out;
}

// Flattens the keys while key_field remembers the owner: fields {id}, {packageSizeBytes,
// sizeBytes}, {tags} give key_field 0, 1, 1, 2. length_text counts fields, not keys, so aliases do
// not raise it. The stored keys are views, so their characters must outlive the result.
RecordTexts make_record_texts(std::string_view name,
                              std::span<const std::vector<std::string_view>> field_keys) {
  RecordTexts t;
  t.type_name = "struct ";
  t.type_name += name;
  t.length_text = t.type_name + " with " + std::to_string(field_keys.size()) + " elements";
  for (std::size_t i = 0; i < field_keys.size(); ++i) {
    for (std::string_view key : field_keys[i]) {
      t.keys.push_back(key);
      t.key_field.push_back(static_cast<uint32_t>(i));
    }
  }
  t.expected_keys = format_name_list(t.keys);
  return t;
}

bool fail_unknown_field(JsonReader& r, std::string_view key, const RecordTexts& texts) {
  std::string d = "unknown field `";
  d += key;
  d += "`, expected ";
  d += texts.expected_keys;
  return r.fail_after(d);
}

bool fail_duplicate_field(JsonReader& r, std::string_view main_key) {
  std::string d = "duplicate field `";
  d += main_key;
  d += '`';
  return r.fail_after(d);
}

bool fail_missing_field(JsonReader& r, std::string_view main_key) {
  std::string d = "missing field `";
  d += main_key;
  d += '`';
  return r.fail_after(d);
}

// The index is that of the first required field left without a value, which can be larger than the
// number of elements given.
bool fail_invalid_length(JsonReader& r, std::size_t index, const RecordTexts& texts) {
  return r.fail_after("invalid length " + std::to_string(index) + ", expected " +
                      texts.length_text);
}

namespace {

bool fail_unknown_variant(JsonReader& r, std::string_view name, const std::string& expected) {
  std::string d = "unknown variant `";
  d += name;
  d += "`, expected ";
  d += expected;
  return r.fail_after(d);
}

// Leaves index untouched when no name matches; the comparison is exact, so case matters.
bool find_variant(std::span<const std::string_view> names, std::string_view name,
                  std::size_t& index) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      index = i;
      return true;
    }
  }
  return false;
}

}  // namespace

bool read_enum_index(JsonReader& r, std::span<const std::string_view> names,
                     const std::string& expected, std::size_t& index) {
  const int c = r.peek();
  std::string name;
  if (c == '"') {
    if (!r.read_string(name)) return false;
    if (!find_variant(names, name, index)) return fail_unknown_variant(r, name, expected);
    return true;
  }
  if (c == '{') {
    if (!r.enter_object()) return false;
    const int k = r.peek();
    if (k == JsonReader::kEnd) return r.fail_here("EOF while parsing an object");
    if (k == '}') return r.fail_here("expected value");
    if (k != '"') return r.fail_here("key must be a string");
    if (!r.read_string(name)) return false;
    if (!find_variant(names, name, index)) return fail_unknown_variant(r, name, expected);
    if (!r.expect_colon()) return false;
    if (!r.read_null("unit")) return false;
    const int e = r.peek();
    if (e == JsonReader::kEnd) return r.fail_here("EOF while parsing an object");
    // A comma is refused here as well, because only one member is allowed: {"pak":null,"pak":null}
    // stops at the comma.
    if (e != '}') return r.fail_here("expected value");
    // advance takes the closing brace and leave pairs with enter_object above; the string form
    // opens nothing and needs neither.
    r.advance();
    r.leave();
    return true;
  }
  if (c == JsonReader::kEnd) return r.fail_here("EOF while parsing a value");
  return r.fail_here("expected value");
}

}  // namespace vq
