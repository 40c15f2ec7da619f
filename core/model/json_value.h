// JsonValue: the in-memory JSON value model used by every writer and by the
// generic reader. Objects always keep their members in ascending byte order of
// their keys, whatever order they were added in, so printed documents list
// keys sorted.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vq {

class JsonValue;
struct JsonMember;

using JsonArray = std::vector<JsonValue>;
// Members sorted by key (byte order), keys unique.
using JsonObject = std::vector<JsonMember>;

class JsonValue {
 public:
  enum class Kind : uint8_t {
    null,
    boolean,
    unsigned_integer,  // a whole number >= 0
    signed_integer,    // a whole number < 0
    floating,
    string,
    array,
    object,
  };

  // Bodies that build the variant are defined after JsonMember, which they
  // need complete.
  JsonValue() noexcept;
  JsonValue(std::nullptr_t) noexcept;
  JsonValue(std::nullopt_t) noexcept;
  JsonValue(bool b) noexcept;
  // Integers: non-negative values are stored as unsigned, negative as signed,
  // the same way the reader classifies whole numbers.
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) JsonValue(I i)
  noexcept;
  JsonValue(double d) noexcept;
  JsonValue(std::string s) noexcept;
  JsonValue(std::string_view s);
  JsonValue(const char* s);
  JsonValue(JsonArray a) noexcept;
  // None becomes null; a value becomes its JSON value.
  template <class T>
  JsonValue(const std::optional<T>& o) {
    if (o) *this = JsonValue(*o);
  }

  static JsonValue array();
  static JsonValue object();
  // An object from members in any order; a repeated key keeps the later value.
  static JsonValue object(JsonObject members);
  // An object from members already sorted by key and unique.
  static JsonValue from_sorted_members(JsonObject members) noexcept;

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  bool is_null() const noexcept { return kind() == Kind::null; }
  bool is_bool() const noexcept { return kind() == Kind::boolean; }
  bool is_unsigned() const noexcept { return kind() == Kind::unsigned_integer; }
  bool is_signed() const noexcept { return kind() == Kind::signed_integer; }
  bool is_double() const noexcept { return kind() == Kind::floating; }
  bool is_number() const noexcept { return is_unsigned() || is_signed() || is_double(); }
  bool is_string() const noexcept { return kind() == Kind::string; }
  bool is_array() const noexcept { return kind() == Kind::array; }
  bool is_object() const noexcept { return kind() == Kind::object; }

  // Accessors; calling one for another kind is a broken invariant.
  bool as_bool() const { return std::get<bool>(v_); }
  uint64_t as_unsigned() const { return std::get<uint64_t>(v_); }
  int64_t as_signed() const { return std::get<int64_t>(v_); }
  double as_double() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const JsonArray& as_array() const { return std::get<JsonArray>(v_); }
  JsonArray& as_array() { return std::get<JsonArray>(v_); }
  const JsonObject& as_object() const { return std::get<JsonObject>(v_); }
  // Mutable members: callers must keep the keys sorted and unique.
  JsonObject& as_object() { return std::get<JsonObject>(v_); }

  // Objects: inserts or replaces the member `key` at its sorted place.
  // A null value is turned into an empty object first. Returns *this so
  // that writers can chain calls.
  JsonValue& set(std::string key, JsonValue value);
  // The member's value, or nullptr when absent (or when not an object).
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Removes the member; true when it was present.
  bool erase(std::string_view key);

  // Arrays: appends; a null value is turned into an empty array first.
  JsonValue& push_back(JsonValue value);

  // Number of entries of an array or members of an object, else 0.
  std::size_t size() const noexcept;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, JsonArray, JsonObject>
      v_;
};

struct JsonMember {
  std::string key;
  JsonValue value;

  friend bool operator==(const JsonMember& a, const JsonMember& b) = default;
};

inline JsonValue::JsonValue() noexcept = default;
inline JsonValue::JsonValue(std::nullptr_t) noexcept {}
inline JsonValue::JsonValue(std::nullopt_t) noexcept {}
inline JsonValue::JsonValue(bool b) noexcept : v_(b) {}
inline JsonValue::JsonValue(double d) noexcept : v_(d) {}
inline JsonValue::JsonValue(std::string s) noexcept : v_(std::move(s)) {}
inline JsonValue::JsonValue(std::string_view s) : v_(std::string(s)) {}
inline JsonValue::JsonValue(const char* s) : v_(std::string(s)) {}
inline JsonValue::JsonValue(JsonArray a) noexcept : v_(std::move(a)) {}
template <std::integral I>
requires(!std::same_as<I, bool> && !std::same_as<I, char>) JsonValue::JsonValue(I i)
noexcept {
  if constexpr (std::is_signed_v<I>) {
    if (i < 0) {
      v_ = static_cast<int64_t>(i);
      return;
    }
  }
  v_ = static_cast<uint64_t>(i);
}
inline JsonValue JsonValue::array() { return JsonValue(JsonArray{}); }
inline JsonValue JsonValue::object() {
  JsonValue v;
  v.v_ = JsonObject{};
  return v;
}
inline JsonValue JsonValue::from_sorted_members(JsonObject members) noexcept {
  JsonValue v;
  v.v_ = std::move(members);
  return v;
}

// Sorts members by key and keeps the later of repeated keys (stable: the
// document order decides which one is later).
void normalize_json_object(JsonObject& members);

// An array of the texts, in their order.
JsonValue json_text_array(std::span<const std::string> texts);

}  // namespace vq
