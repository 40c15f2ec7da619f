/*
 * Keeps the members of a JSON object sorted by key with no key twice, which lets lookups use
 * binary search. normalize_json_object establishes that order for members built in bulk, set
 * preserves it by inserting in place, and find and erase rely on it. Code that changes members
 * directly must normalize them again before any lookup.
 */
#include "core/model/json_value.h"

#include <algorithm>

namespace vq {

namespace {

bool key_less(const JsonMember& a, const JsonMember& b) { return a.key < b.key; }

// Gives the first member whose key is not less than the wanted one, possibly the end, so callers
// must still compare the key.
JsonObject::const_iterator lower(const JsonObject& members, std::string_view key) {
  return std::lower_bound(members.begin(), members.end(), key,
                          [](const JsonMember& m, std::string_view k) { return m.key < k; });
}

}  // namespace

void normalize_json_object(JsonObject& members) {
  bool sorted_unique = true;
  for (std::size_t i = 1; i < members.size(); ++i) {
    // Strictly less, so equal neighbours also lead to the sort and clean-up below.
    if (!(members[i - 1].key < members[i].key)) {
      sorted_unique = false;
      break;
    }
  }
  if (sorted_unique) return;
  // Stability keeps equal keys in arrival order, so the last of a run is the latest: z1 a2 z3 a4
  // becomes a2 a4 z1 z3, then a4 z3.
  std::stable_sort(members.begin(), members.end(), key_less);
  // Keep the last member of every run of equal keys.
  std::size_t out = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    // The test avoids moving a member onto itself, which could lose its contents.
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
}

JsonValue JsonValue::object(JsonObject members) {
  normalize_json_object(members);
  JsonValue v;
  v.v_ = std::move(members);
  return v;
}

JsonValue& JsonValue::set(std::string key, JsonValue value) {
  if (is_null()) v_ = JsonObject{};
  JsonObject& members = as_object();
  auto it = lower(members, key);
  // The search yields a const iterator; its index gives a mutable one.
  auto pos = members.begin() + (it - members.cbegin());
  if (pos != members.end() && pos->key == key) {
    pos->value = std::move(value);
  } else {
    members.insert(pos, JsonMember{std::move(key), std::move(value)});
  }
  return *this;
}

// The pointer refers into this object's storage, so inserting or erasing members can invalidate
// it.
const JsonValue* JsonValue::find(std::string_view key) const {
  const JsonObject* members = std::get_if<JsonObject>(&v_);
  if (!members) return nullptr;
  auto it = lower(*members, key);
  if (it != members->end() && it->key == key) return &it->value;
  return nullptr;
}

JsonValue* JsonValue::find(std::string_view key) {
  return const_cast<JsonValue*>(std::as_const(*this).find(key));
}

bool JsonValue::erase(std::string_view key) {
  JsonObject* members = std::get_if<JsonObject>(&v_);
  if (!members) return false;
  auto it = lower(*members, key);
  if (it == members->end() || it->key != key) return false;
  members->erase(it);
  return true;
}

JsonValue& JsonValue::push_back(JsonValue value) {
  if (is_null()) v_ = JsonArray{};
  as_array().push_back(std::move(value));
  return *this;
}

// Scalars and null also give 0, so 0 does not prove an empty container.
std::size_t JsonValue::size() const noexcept {
  if (const auto* a = std::get_if<JsonArray>(&v_)) return a->size();
  if (const auto* o = std::get_if<JsonObject>(&v_)) return o->size();
  return 0;
}

// Sorted members make the original key order irrelevant to equality.
bool operator==(const JsonValue& a, const JsonValue& b) { return a.v_ == b.v_; }

// No texts give an empty array, not null.
JsonValue json_text_array(std::span<const std::string> texts) {
  JsonArray items;
  items.reserve(texts.size());
  for (const std::string& text : texts) items.emplace_back(text);
  return JsonValue(std::move(items));
}

}  // namespace vq
