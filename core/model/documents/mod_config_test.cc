/*
 * Tests the mod-config declaration from both sides: the validator on records built in memory, and
 * the reader and writer on JSON. The validation tests take a fresh valid_config, apply one small
 * change and compare the full error text, or "ok". Separate tests cover single faults, values just
 * inside the limits, the ban on the manifest as values file, and which error wins when two rules
 * are broken. The reading tests need no valid declaration, since the reader does not apply those
 * rules.
 */
#include "core/model/documents/mod_config.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/model/documents/testing_errors.h"
#include "core/model/json_writer.h"

namespace vq {
namespace {

using testing::error_text;
using testing::read_error;

// Fills in what the tests rarely care about, a fixed label and no restart, and leaves the id,
// default and options to the caller.
ModConfigSetting select_setting(std::string id, std::string default_value,
                                std::vector<ModConfigOption> options) {
  return ModConfigSetting{
      std::move(id), "Label",           ConfigSettingType::select, std::move(default_value),
      false,         std::move(options)};
}

// The cases rely on this layout: settings[0] is "brightness" and settings[1] is "fog", with two
// options each. The default of "fog" is empty and matches the option "Off", so the baseline also
// shows that an empty value is allowed.
ModConfig valid_config() {
  return ModConfig{std::string(kModConfigSchema),
                   "config/settings.json",
                   {select_setting("brightness", "normal", {{"dim", "Dim"}, {"normal", "Normal"}}),
                    select_setting("fog", "", {{"", "Off"}, {"thick", "Thick"}})}};
}

TEST(ModConfigTest, ValidDeclarationPasses) {
  EXPECT_EQ(error_text(validate_mod_config(valid_config())), "ok");
}

// Each case breaks one rule of the valid declaration. Several pin how text is compared: the schema
// and the default are case-sensitive, ids are not, and a label made of a space, a tab and the
// ideographic space U+3000 is blank. "settings.json/x" fails because the ending of the whole path
// counts, not that of a folder in it.
TEST(ModConfigTest, EachRuleReportsItsError) {
  struct Case {
    const char* name;
    std::function<void(ModConfig&)> change;
    std::string error;
  } cases[] = {
      {"schema case", [](ModConfig& c) { c.schema = "VQMODS.mod-config.v1"; },
       "InvalidManifest: modConfig.schema must be vqmods.mod-config.v1"},
      {"file leaves folder", [](ModConfig& c) { c.file = "../settings.json"; },
       "UnsafePackagePath: ../settings.json"},
      {"file rooted", [](ModConfig& c) { c.file = "/settings.json"; },
       "UnsafePackagePath: /settings.json"},
      {"file not json", [](ModConfig& c) { c.file = "settings.ini"; },
       "InvalidManifest: modConfig.file must point to a JSON file"},
      {"file json only as folder", [](ModConfig& c) { c.file = "settings.json/x"; },
       "InvalidManifest: modConfig.file must point to a JSON file"},
      {"no settings", [](ModConfig& c) { c.settings.clear(); },
       "InvalidManifest: modConfig.settings must not be empty"},
      {"empty id", [](ModConfig& c) { c.settings[1].id = ""; },
       "InvalidManifest: modConfig setting id is empty"},
      {"id starts with digit", [](ModConfig& c) { c.settings[0].id = "1st"; },
       "InvalidManifest: modConfig setting id is invalid: 1st"},
      {"id with dash", [](ModConfig& c) { c.settings[0].id = "fog-level"; },
       "InvalidManifest: modConfig setting id is invalid: fog-level"},
      {"id with dot", [](ModConfig& c) { c.settings[0].id = "fog.level"; },
       "InvalidManifest: modConfig setting id is invalid: fog.level"},
      {"id of 65 letters", [](ModConfig& c) { c.settings[0].id = std::string(65, 'a'); },
       "InvalidManifest: modConfig setting id is invalid: " + std::string(65, 'a')},
      {"id differs in case only", [](ModConfig& c) { c.settings[1].id = "Brightness"; },
       "InvalidManifest: modConfig setting is duplicated: Brightness"},
      {"blank label", [](ModConfig& c) { c.settings[1].label = " \t\u3000"; },
       "InvalidManifest: modConfig setting label is empty: fog"},
      {"no options", [](ModConfig& c) { c.settings[1].options.clear(); },
       "InvalidManifest: modConfig select setting has no options: fog"},
      {"repeated option value", [](ModConfig& c) { c.settings[0].options[1].value = "dim"; },
       "InvalidManifest: modConfig option value is duplicated for brightness: dim"},
      {"blank option label", [](ModConfig& c) { c.settings[0].options[1].label = "  "; },
       "InvalidManifest: modConfig option label is empty for brightness"},
      {"default not declared", [](ModConfig& c) { c.settings[0].default_value = "Normal"; },
       "InvalidManifest: modConfig default is not a declared option for brightness"},
  };
  for (const Case& c : cases) {
    // A new declaration for each case keeps the changes apart.
    ModConfig config = valid_config();
    c.change(config);
    EXPECT_EQ(error_text(validate_mod_config(config)), c.error) << c.name;
  }
}

// The counterpart of the error cases: values close to a limit that must stay accepted, such as an
// id of exactly 64 letters where 65 are refused. A manifest.json below a folder is allowed because
// only the one at the top of the mod's folder is protected.
TEST(ModConfigTest, AcceptedEdges) {
  struct Case {
    const char* name;
    std::function<void(ModConfig&)> change;
  } cases[] = {
      {"upper-case extension", [](ModConfig& c) { c.file = "Settings.JSON"; }},
      {"manifest name below a folder", [](ModConfig& c) { c.file = "config/manifest.json"; }},
      {"64-letter id", [](ModConfig& c) { c.settings[0].id = std::string(64, 'b'); }},
      {"id with digits and underscore", [](ModConfig& c) { c.settings[0].id = "a_1_B"; }},
      {"option values differ in case",
       [](ModConfig& c) {
         // Replaces both options, yet the default "normal" still matches the first one exactly.
         c.settings[0].options = {{"normal", "Normal"}, {"Normal", "Also normal"}};
       }},
      {"same value in two settings", [](ModConfig& c) { c.settings[1].options[1].value = "dim"; }},
      {"default digit string",
       [](ModConfig& c) {
         // Default and option have to change together, or the default would no longer be declared.
         // A value made of digits is still text.
         c.settings[0].default_value = "1";
         c.settings[0].options[0].value = "1";
       }},
  };
  for (const Case& c : cases) {
    ModConfig config = valid_config();
    c.change(config);
    EXPECT_EQ(error_text(validate_mod_config(config)), "ok") << c.name;
  }
}

// Setting a value writes the whole values file, so a declaration that names
// the mod's own manifest would destroy it.
TEST(ModConfigTest, ValuesFileMustNotBeTheManifest) {
  // The name is compared without regard to case, so each spelling is refused, and the message
  // repeats the spelling given.
  for (const char* file : {"manifest.json", "MANIFEST.JSON", "Manifest.Json"}) {
    ModConfig config = valid_config();
    config.file = file;
    EXPECT_EQ(error_text(validate_mod_config(config)),
              std::string("InvalidManifest: modConfig.file must not be manifest.json: ") + file);
  }
  // Spellings that the path rule would shorten to the manifest's name are
  // refused too (here already for their ending).
  for (const char* file : {"manifest.json/", "manifest.json//", "manifest.json/."}) {
    ModConfig config = valid_config();
    config.file = file;
    // Asserts only that the file is refused and leaves open which rule does it.
    EXPECT_NE(error_text(validate_mod_config(config)), "ok") << file;
  }
  // These end in ".json", so the ending rule would let them through. The path rule runs earlier
  // and refuses a leading "." component as well as backslashes.
  for (const char* file : {"./manifest.json", ".\\manifest.json", "\\manifest.json"}) {
    ModConfig config = valid_config();
    config.file = file;
    EXPECT_EQ(error_text(validate_mod_config(config)), std::string("UnsafePackagePath: ") + file);
  }
}

// Each case breaks at least two rules, so the expected text shows which check runs first.
TEST(ModConfigTest, FirstFailingRuleWins) {
  struct Case {
    const char* name;
    std::function<void(ModConfig&)> change;
    const char* error;
  } cases[] = {
      {"schema before file",
       [](ModConfig& c) {
         c.schema = "x";
         c.file = "../a.txt";
       },
       "InvalidManifest: modConfig.schema must be vqmods.mod-config.v1"},
      {"blank option label before later repeat",
       [](ModConfig& c) {
         // The blank label belongs to the first option and the repeated "b" to the third. Both
         // checks run for one option before the next is looked at, so the label is reported.
         c.settings[0].options = {{"a", " "}, {"b", "B"}, {"b", "B2"}};
         c.settings[0].default_value = "a";
       },
       "InvalidManifest: modConfig option label is empty for brightness"},
      {"repeat before undeclared default",
       [](ModConfig& c) {
         // The default is judged only after all options have been seen, so the repeat found on the
         // way is reported first.
         c.settings[0].options = {{"a", "A"}, {"a", "A2"}};
         c.settings[0].default_value = "zzz";
       },
       "InvalidManifest: modConfig option value is duplicated for brightness: a"},
      {"invalid id before its duplicate",
       [](ModConfig& c) {
         // The first setting already fails on the form of its id, so the second, which would
         // repeat it, is never reached.
         c.settings[0].id = "1a";
         c.settings[1].id = "1a";
       },
       "InvalidManifest: modConfig setting id is invalid: 1a"},
      {"first setting before second",
       [](ModConfig& c) {
         // A setting is checked completely before the next, so the missing label of "brightness"
         // comes before the missing options of "fog".
         c.settings[0].label = "";
         c.settings[1].options.clear();
       },
       "InvalidManifest: modConfig setting label is empty: brightness"},
  };
  for (const Case& c : cases) {
    ModConfig config = valid_config();
    c.change(config);
    EXPECT_EQ(error_text(validate_mod_config(config)), c.error) << c.name;
  }
}

// The reader converts nothing: the number 1 is not taken as the text "1", and "Select" is not
// "select". The array with three elements fails at position 3, where the required default should
// stand. An empty options list is no reading error, which leaves that rule to the validator.
TEST(ModConfigTest, ReadingErrors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"id": "a", "label": "A", "type": "select", "default": 1, "options": []})",
       "invalid type: integer `1`, expected a string"},
      {R"({"id": "a", "label": "A", "type": "Select", "default": "x", "options": []})",
       "unknown variant `Select`, expected `select`"},
      {R"({"id": "a", "label": "A", "type": "select", "default": "x"})", "missing field `options`"},
      {R"({"id": "a", "label": "A", "type": "select", "default": "x", "options": [],
           "requiresRestart": null})",
       "invalid type: null, expected a boolean"},
      {R"(["a", "A", "select"])",
       "invalid length 3, expected struct ModConfigSetting with 6 elements"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(c.text, mod_config_setting_decl()), c.error) << c.text;
  }
  EXPECT_EQ(read_error(R"({"value": "a", "label": "A", "hint": ""})", mod_config_option_decl()),
            "unknown field `hint`, expected `value` or `label`");
  EXPECT_EQ(read_error(R"(["a"])", mod_config_option_decl()),
            "invalid length 1, expected struct ModConfigOption with 2 elements");
  EXPECT_EQ(read_error(R"({"schema": "s", "file": "f.json"})", mod_config_decl()),
            "missing field `settings`");
  // An empty array is read as the array form with its first required element missing, hence length
  // 0.
  EXPECT_EQ(read_error("[]", mod_config_decl()),
            "invalid length 0, expected struct ModConfig with 3 elements");
}

// Null gives a successful read without a value, while any other wrong type stays an error. The
// message names the struct, as it would for a required declaration.
TEST(ModConfigTest, OptionalDeclarationReadsNullAsNone) {
  JsonReader null_reader("null");
  auto none = read_optional_mod_config(null_reader);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  JsonReader number_reader("7");
  auto bad = read_optional_mod_config(number_reader);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().description, "invalid type: integer `7`, expected struct ModConfig");
}

TEST(ModConfigTest, WrittenFormReadsBackTheSameRecord) {
  ModConfig config = valid_config();
  // Differs from the default, so a writer or reader that dropped the field would fail the final
  // comparison.
  config.settings[0].requires_restart = true;
  const JsonValue written = write_mod_config_json(config);
  // Takes "fog", whose restart flag is false and whose default is empty, to show that such values
  // are written out and not skipped.
  const JsonValue& setting = written.find("settings")->as_array()[1];
  EXPECT_EQ(*setting.find("type"), JsonValue("select"));
  EXPECT_EQ(*setting.find("requiresRestart"), JsonValue(false));
  EXPECT_EQ(*setting.find("default"), JsonValue(""));
  // Goes through actual text, so the string escaping and the reader are covered as well as the
  // JSON value in memory.
  auto back = read_record_document(write_json_pretty(written), mod_config_decl());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, config);
}

}  // namespace
}  // namespace vq
