// Strict record reading: every document record is read by a short table of
// its fields, not by a hand-written loop.
//
// Declaring a record (the table order is the declaration order: the order
// of the expected-keys list in "unknown field" errors and of the values in
// the positional form):
//
//   enum class EntrypointType { ue4ss_lua, ue4ss_cpp, pak };
//   inline constexpr EnumVariant<EntrypointType> kEntrypointTypes[] = {
//       {"ue4ss-lua", EntrypointType::ue4ss_lua},
//       {"ue4ss-cpp", EntrypointType::ue4ss_cpp},
//       {"pak", EntrypointType::pak},
//   };
//
//   struct ModEntrypoint {
//     EntrypointType type{};
//     std::string path;
//     bool optional = false;
//   };
//
//   const RecordDecl<ModEntrypoint>& mod_entrypoint_decl() {
//     static const RecordDecl<ModEntrypoint> decl(
//         "ModEntrypoint",
//         {
//             required_field("type", &ModEntrypoint::type, enumeration(kEntrypointTypes)),
//             required_field("path", &ModEntrypoint::path, text()),
//             defaulted_field("optional", &ModEntrypoint::optional, boolean()),
//         });
//     return decl;
//   }
//   JsonRead<ModEntrypoint> read_mod_entrypoint(JsonReader& r) {
//     return read_record(r, mod_entrypoint_decl());
//   }
//   JsonValue write_mod_entrypoint_json(const ModEntrypoint& e) {
//     return write_record(mod_entrypoint_decl(), e);
//   }
//
// Presence: required_field (member V), optional_field (member
// std::optional<V>: absent or null is none), defaulted_field (member V: absent
// gives V{}, i.e. empty list / empty map / false; null is a type error).
// Aliases: pass all keys, main key first: {"packageSizeBytes", "sizeBytes"}.
//
// Kinds: text(), u64(), boolean(), list(K), text_map(K) (std::map<std::string,
// V>, a repeated key keeps the later value), record(decl) for a nested record
// declared the same way, custom(read_fn, write_fn) for a record with its own
// reader function (JsonRead<T>(JsonReader&)) and writer, enumeration(table),
// optional_of(K) (std::optional<V>, e.g. inside lists), any_value()
// (JsonValue).
//
// write_record() writes every field under its main key (none as null), which
// is the general writer rule; a writer that departs from it edits the
// returned value or is written by hand.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/model/json_reader.h"
#include "core/model/json_value.h"

namespace vq {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string format_name_list(std::span<const std::string_view> names);

enum class Presence : uint8_t { required, optional, defaulted };

// The keys of one field: the main key first, then its aliases.
struct FieldKeys {
  FieldKeys(const char* main) : names{main} {}
  FieldKeys(std::string_view main) : names{main} {}
  FieldKeys(std::initializer_list<std::string_view> all) : names(all) {}
  std::vector<std::string_view> names;
};

template <class E>
struct EnumVariant {
  std::string_view name;
  E value;
};

// The variant name of `value`; empty when the table lacks it.
template <class E>
std::string_view enum_name(std::span<const EnumVariant<E>> table, E value) {
  for (const auto& v : table) {
    if (v.value == value) return v.name;
  }
  return {};
}
template <class E, std::size_t N>
std::string_view enum_name(const EnumVariant<E> (&table)[N], E value) {
  return enum_name(std::span<const EnumVariant<E>>(table), value);
}

// ---------------------------------------------------------------------------
// Field kinds. Each has value_type, read(reader, out) and write(value).

struct TextKind {
  using value_type = std::string;
  bool read(JsonReader& r, std::string& out) const { return r.read_string(out); }
  JsonValue write(const std::string& v) const { return JsonValue(v); }
};
struct U64Kind {
  using value_type = uint64_t;
  bool read(JsonReader& r, uint64_t& out) const { return r.read_u64(out); }
  JsonValue write(uint64_t v) const { return JsonValue(v); }
};
struct BoolKind {
  using value_type = bool;
  bool read(JsonReader& r, bool& out) const { return r.read_bool(out); }
  JsonValue write(bool v) const { return JsonValue(v); }
};
struct AnyKind {
  using value_type = JsonValue;
  bool read(JsonReader& r, JsonValue& out) const { return r.read_value(out); }
  JsonValue write(const JsonValue& v) const { return v; }
};

template <class K>
struct ListKind {
  using value_type = std::vector<typename K::value_type>;
  K item;
  bool read(JsonReader& r, value_type& out) const {
    if (r.peek() != '[') return r.type_error("a sequence");
    if (!r.enter_array()) return false;
    out.clear();
    bool more = false;
    for (bool first = true;; first = false) {
      if (!r.next_entry(first, more)) return false;
      if (!more) break;
      typename K::value_type v{};
      if (!item.read(r, v)) return false;
      out.push_back(std::move(v));
    }
    r.leave();
    return true;
  }
  JsonValue write(const value_type& v) const {
    JsonArray a;
    a.reserve(v.size());
    for (const auto& e : v) a.push_back(item.write(e));
    return JsonValue(std::move(a));
  }
};

template <class K>
struct MapKind {
  using value_type = std::map<std::string, typename K::value_type>;
  K item;
  bool read(JsonReader& r, value_type& out) const {
    if (r.peek() != '{') return r.type_error("a map");
    if (!r.enter_object()) return false;
    out.clear();
    bool more = false;
    std::string key;
    for (bool first = true;; first = false) {
      if (!r.next_key(first, more, key)) return false;
      if (!more) break;
      if (!r.expect_colon()) return false;
      typename K::value_type v{};
      if (!item.read(r, v)) return false;
      out.insert_or_assign(key, std::move(v));
    }
    r.leave();
    return true;
  }
  JsonValue write(const value_type& v) const {
    JsonObject members;
    members.reserve(v.size());
    for (const auto& [key, value] : v) members.push_back({key, item.write(value)});
    return JsonValue::object(std::move(members));
  }
};

template <class K>
struct OptionalKind {
  using value_type = std::optional<typename K::value_type>;
  K item;
  bool read(JsonReader& r, value_type& out) const {
    if (r.peek() == 'n') {
      out.reset();
      return r.read_null();
    }
    out.emplace();
    return item.read(r, *out);
  }
  JsonValue write(const value_type& v) const { return v ? item.write(*v) : JsonValue(); }
};

// Reads one enumeration value: its name as a string, or an object of one
// member named after it whose value is null.
bool read_enum_index(JsonReader& r, std::span<const std::string_view> names,
                     const std::string& expected, std::size_t& index);

template <class E>
struct EnumKind {
  using value_type = E;
  std::span<const EnumVariant<E>> table;
  std::vector<std::string_view> names;
  std::string expected;  // "one of `a`, `b`, `c`"
  bool read(JsonReader& r, E& out) const {
    std::size_t index = 0;
    if (!read_enum_index(r, names, expected, index)) return false;
    out = table[index].value;
    return true;
  }
  JsonValue write(E v) const { return JsonValue(enum_name(table, v)); }
};

template <class T>
class RecordDecl;
template <class T>
bool read_record_into(JsonReader& r, const RecordDecl<T>& decl, T& out);
template <class T>
JsonValue write_record(const RecordDecl<T>& decl, const T& value);

template <class T>
struct RecordKind {
  using value_type = T;
  const RecordDecl<T>* decl;
  bool read(JsonReader& r, T& out) const { return read_record_into(r, *decl, out); }
  JsonValue write(const T& v) const { return write_record(*decl, v); }
};

template <class T>
struct CustomKind {
  using value_type = T;
  JsonRead<T> (*read_fn)(JsonReader&);
  JsonValue (*write_fn)(const T&);
  bool read(JsonReader& r, T& out) const {
    JsonRead<T> v = read_fn(r);
    if (!v.ok()) return r.fail_with(std::move(v).error());
    out = std::move(v).value();
    return true;
  }
  JsonValue write(const T& v) const { return write_fn ? write_fn(v) : JsonValue(); }
};

inline TextKind text() { return {}; }
inline U64Kind u64() { return {}; }
inline BoolKind boolean() { return {}; }
inline AnyKind any_value() { return {}; }
template <class K>
ListKind<K> list(K item) {
  return {std::move(item)};
}
template <class K>
MapKind<K> text_map(K item) {
  return {std::move(item)};
}
template <class K>
OptionalKind<K> optional_of(K item) {
  return {std::move(item)};
}
template <class T>
RecordKind<T> record(const RecordDecl<T>& decl) {
  return {&decl};
}
template <class T>
CustomKind<T> custom(JsonRead<T> (*read_fn)(JsonReader&), JsonValue (*write_fn)(const T&)) {
  return {read_fn, write_fn};
}
template <class E>
EnumKind<E> enumeration(std::span<const EnumVariant<E>> table) {
  EnumKind<E> kind{table, {}, {}};
  for (const auto& v : table) kind.names.push_back(v.name);
  kind.expected = format_name_list(kind.names);
  return kind;
}
template <class E, std::size_t N>
EnumKind<E> enumeration(const EnumVariant<E> (&table)[N]) {
  return enumeration(std::span<const EnumVariant<E>>(table));
}

// ---------------------------------------------------------------------------
// Fields and records.

template <class T>
struct RecordField {
  FieldKeys keys;
  Presence presence;
  std::function<bool(JsonReader&, T&)> read;
  std::function<void(T&)> reset;  // absent optional or defaulted field
  std::function<JsonValue(const T&)> write;
};

template <class T, class M, class K>
RecordField<T> required_field(FieldKeys keys, M T::*member, K kind) {
  static_assert(std::is_same_v<M, typename K::value_type>, "member type must match the kind");
  return {std::move(keys), Presence::required,
          [member, kind](JsonReader& r, T& t) { return kind.read(r, t.*member); }, nullptr,
          [member, kind](const T& t) { return kind.write(t.*member); }};
}

template <class T, class M, class K>
RecordField<T> optional_field(FieldKeys keys, M T::*member, K kind) {
  static_assert(std::is_same_v<M, std::optional<typename K::value_type>>,
                "an optional field's member must be std::optional of the kind's value");
  OptionalKind<K> opt{std::move(kind)};
  return {std::move(keys), Presence::optional,
          [member, opt](JsonReader& r, T& t) { return opt.read(r, t.*member); },
          [member](T& t) { (t.*member).reset(); },
          [member, opt](const T& t) { return opt.write(t.*member); }};
}

template <class T, class M, class K>
RecordField<T> defaulted_field(FieldKeys keys, M T::*member, K kind) {
  static_assert(std::is_same_v<M, typename K::value_type>, "member type must match the kind");
  return {std::move(keys), Presence::defaulted,
          [member, kind](JsonReader& r, T& t) { return kind.read(r, t.*member); },
          [member](T& t) { t.*member = M{}; },
          [member, kind](const T& t) { return kind.write(t.*member); }};
}

// The texts a record's reading errors use, computed once per record.
struct RecordTexts {
  std::string type_name;      // "struct ModEntrypoint"
  std::string length_text;    // "struct ModEntrypoint with 3 elements"
  std::string expected_keys;  // "one of `type`, `path`, `optional`"
  std::vector<std::string_view> keys;
  std::vector<uint32_t> key_field;  // field index of keys[i]
};
RecordTexts make_record_texts(std::string_view name,
                              std::span<const std::vector<std::string_view>> field_keys);

template <class T>
class RecordDecl {
 public:
  RecordDecl(std::string_view name, std::vector<RecordField<T>> fields)
      : name_(name), fields_(std::move(fields)) {
    assert(fields_.size() <= 64);
    std::vector<std::vector<std::string_view>> keys;
    keys.reserve(fields_.size());
    for (const auto& f : fields_) keys.push_back(f.keys.names);
    texts_ = make_record_texts(name_, keys);
  }
  std::string_view name() const { return name_; }
  const std::vector<RecordField<T>>& fields() const { return fields_; }
  const RecordTexts& texts() const { return texts_; }
  // Index of the field that `key` names (exact bytes), or -1.
  int find(std::string_view key) const {
    for (std::size_t i = 0; i < texts_.keys.size(); ++i) {
      if (texts_.keys[i] == key) return static_cast<int>(texts_.key_field[i]);
    }
    return -1;
  }

 private:
  std::string_view name_;
  std::vector<RecordField<T>> fields_;
  RecordTexts texts_;
};

// Record-level errors, at the reader's current position (just after the
// token that was read).
bool fail_unknown_field(JsonReader& r, std::string_view key, const RecordTexts& texts);
bool fail_duplicate_field(JsonReader& r, std::string_view main_key);
bool fail_missing_field(JsonReader& r, std::string_view main_key);
bool fail_invalid_length(JsonReader& r, std::size_t index, const RecordTexts& texts);

template <class T>
bool read_record_into(JsonReader& r, const RecordDecl<T>& decl, T& out) {
  const auto& fields = decl.fields();
  const int c = r.peek();
  if (c == '{') {
    if (!r.enter_object()) return false;
    uint64_t seen = 0;
    bool more = false;
    std::string key;
    for (bool first = true;; first = false) {
      if (!r.next_key(first, more, key)) return false;
      if (!more) break;
      const int index = decl.find(key);
      if (index < 0) return fail_unknown_field(r, key, decl.texts());
      const uint64_t bit = uint64_t{1} << index;
      if (seen & bit) return fail_duplicate_field(r, fields[index].keys.names[0]);
      seen |= bit;
      if (!r.expect_colon()) return false;
      if (!fields[index].read(r, out)) return false;
    }
    r.leave();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (seen & (uint64_t{1} << i)) continue;
      if (fields[i].presence == Presence::required) {
        return fail_missing_field(r, fields[i].keys.names[0]);
      }
      fields[i].reset(out);
    }
    return true;
  }
  if (c == '[') {
    if (!r.enter_array()) return false;
    bool more = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!r.next_entry(i == 0, more)) return false;
      if (more) {
        if (!fields[i].read(r, out)) return false;
        continue;
      }
      // The array has ended: the rest take none or their default.
      r.leave();
      for (std::size_t j = i; j < fields.size(); ++j) {
        if (fields[j].presence == Presence::required) {
          return fail_invalid_length(r, j, decl.texts());
        }
        fields[j].reset(out);
      }
      return true;
    }
    if (!r.end_positional()) return false;
    r.leave();
    return true;
  }
  return r.type_error(decl.texts().type_name);
}

template <class T>
JsonRead<T> read_record(JsonReader& r, const RecordDecl<T>& decl) {
  T value{};
  if (!read_record_into(r, decl, value)) return r.take_error();
  return value;
}

// None for null, else the record.
template <class T>
JsonRead<std::optional<T>> read_optional_record(JsonReader& r, const RecordDecl<T>& decl) {
  std::optional<T> value;
  if (!OptionalKind<RecordKind<T>>{{&decl}}.read(r, value)) return r.take_error();
  return value;
}

// A whole document holding one record.
template <class T>
JsonRead<T> read_record_document(std::string_view text, const RecordDecl<T>& decl) {
  return read_document<T>(
      text, [&decl](JsonReader& r, T& out) { return read_record_into(r, decl, out); });
}

template <class T>
JsonValue write_record(const RecordDecl<T>& decl, const T& value) {
  JsonObject members;
  members.reserve(decl.fields().size());
  for (const auto& f : decl.fields()) {
    members.push_back({std::string(f.keys.names[0]), f.write(value)});
  }
  return JsonValue::object(std::move(members));
}

}  // namespace vq
