/*
 * Checks that JsonValue keeps object keys sorted and unique, classifies numbers by sign and type,
 * and turns a null value into a container on the first set or push_back.
 */
#include "core/model/json_value.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

TEST(JsonValue, SetKeepsKeysSortedAndReplaces) {
  JsonValue v;
  // The second b replaces the integer with a string under the same key, so three members remain,
  // not four.
  v.set("b", 1).set("a", 2).set("c", 3).set("b", "x");
  ASSERT_TRUE(v.is_object());
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v.as_object()[0].key, "a");
  EXPECT_EQ(v.as_object()[1].key, "b");
  EXPECT_EQ(v.as_object()[2].key, "c");
  EXPECT_EQ(v.find("b")->as_string(), "x");
  EXPECT_EQ(v.find("zz"), nullptr);
  EXPECT_TRUE(v.erase("a"));
  EXPECT_FALSE(v.erase("a"));
  EXPECT_EQ(v.size(), 2u);
}

TEST(JsonValue, ObjectFromMembersKeepsLaterOfRepeatedKeys) {
  JsonValue v = JsonValue::object({{"z", 1}, {"a", 2}, {"z", 3}, {"m", 4}, {"a", 5}});
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v.as_object()[0].key, "a");
  EXPECT_EQ(v.find("a")->as_unsigned(), 5u);
  EXPECT_EQ(v.find("z")->as_unsigned(), 3u);
}

TEST(JsonValue, ClassifiesNumbersAndOptionals) {
  EXPECT_TRUE(JsonValue(5).is_unsigned());
  EXPECT_TRUE(JsonValue(-5).is_signed());
  EXPECT_TRUE(JsonValue(uint64_t{7}).is_unsigned());
  // Only a negative value is stored as signed, so a zero from int64_t counts as unsigned.
  EXPECT_TRUE(JsonValue(int64_t{0}).is_unsigned());
  EXPECT_TRUE(JsonValue(1.0).is_double());
  EXPECT_TRUE(JsonValue(true).is_bool());
  EXPECT_TRUE(JsonValue("s").is_string());
  EXPECT_TRUE(JsonValue(std::nullopt).is_null());
  EXPECT_TRUE(JsonValue(std::optional<std::string>()).is_null());
  EXPECT_EQ(JsonValue(std::optional<std::string>("t")).as_string(), "t");
  EXPECT_EQ(JsonValue(3), JsonValue(uint64_t{3}));
  // The kind takes part in equality, so integer 3 and floating 3.0 differ.
  EXPECT_NE(JsonValue(3), JsonValue(3.0));
}

TEST(JsonValue, PushBackBuildsArray) {
  JsonValue v;
  v.push_back(1).push_back(nullptr);
  ASSERT_TRUE(v.is_array());
  EXPECT_EQ(v.size(), 2u);
  EXPECT_TRUE(v.as_array()[1].is_null());
}

}  // namespace
}  // namespace vq
