/*
 * Pins down the JSON form of an entrypoint: its type strings, the default of `optional`, the array
 * form beside the object form, and the exact error texts. Single records are read straight from
 * the record declaration, while the list test drives read_entrypoint_list with a reader of its
 * own.
 */
#include "core/model/documents/mod_entrypoint.h"

#include <gtest/gtest.h>

#include "core/model/documents/testing_errors.h"

namespace vq {
namespace {

using testing::read_error;

TEST(ModEntrypointTest, OptionalDefaultsToFalseAndIsWrittenBack) {
  auto e = read_record_document(R"({"type": "ue4ss-lua", "path": "Scripts/main.lua"})",
                                mod_entrypoint_decl());
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->type, EntrypointType::ue4ss_lua);
  EXPECT_EQ(e->path, "Scripts/main.lua");
  EXPECT_FALSE(e->optional);
  const JsonValue written = write_mod_entrypoint_json(*e);
  EXPECT_EQ(written,
            JsonValue::object(
                {{"optional", false}, {"path", "Scripts/main.lua"}, {"type", "ue4ss-lua"}}));
}

// Loops over the variant table itself, so a type added there is covered without a change here.
// `optional` is true because false would look the same as the default.
TEST(ModEntrypointTest, EveryTypeReadsAndWritesItsString) {
  for (const auto& variant : kEntrypointTypes) {
    const std::string text =
        "{\"type\": \"" + std::string(variant.name) + "\", \"path\": \"x\", \"optional\": true}";
    auto e = read_record_document(text, mod_entrypoint_decl());
    ASSERT_TRUE(e.ok()) << text;
    EXPECT_EQ(e->type, variant.value);
    EXPECT_TRUE(e->optional);
    EXPECT_EQ(*write_mod_entrypoint_json(*e).find("type"), JsonValue(variant.name));
  }
}

// A null is not taken as a missing `optional`, and type strings match by exact case. In ["pak"]
// the first absent required element is `path` at index 1, hence "invalid length 1".
TEST(ModEntrypointTest, ReadingErrors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"type": "pak", "path": "a.pak", "optional": null})",
       "invalid type: null, expected a boolean"},
      {R"({"type": "UE4SS-LUA", "path": "a"})",
       "unknown variant `UE4SS-LUA`, expected one of `ue4ss-lua`, `ue4ss-cpp`, `pak`"},
      {R"({"type": "pak"})", "missing field `path`"},
      {R"({"type": "pak", "path": "a", "kind": 1})",
       "unknown field `kind`, expected one of `type`, `path`, `optional`"},
      {R"(["pak"])", "invalid length 1, expected struct ModEntrypoint with 3 elements"},
      {R"(["pak", "a", false, 1])", "trailing characters"},
      {"null", "invalid type: null, expected struct ModEntrypoint"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(c.text, mod_entrypoint_decl()), c.error) << c.text;
  }
}

TEST(ModEntrypointTest, PositionalFormTakesTheDefault) {
  auto e = read_record_document(R"(["pak", "Content/Paks/a.pak"])", mod_entrypoint_decl());
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(*e, (ModEntrypoint{EntrypointType::pak, "Content/Paks/a.pak", false}));
}

TEST(ModEntrypointTest, ListKeepsOrder) {
  // Mixes the object and the array form in one list; the paths run "b", "a", so sorting would
  // show.
  JsonReader reader(R"([{"type": "pak", "path": "b"}, ["ue4ss-cpp", "a", true]])");
  auto list = read_entrypoint_list(reader);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].path, "b");
  EXPECT_EQ((*list)[1], (ModEntrypoint{EntrypointType::ue4ss_cpp, "a", true}));
}

}  // namespace
}  // namespace vq
