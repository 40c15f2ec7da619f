/*
 * Exercises reading and setting a mod's config values against a folder tree under a scratch game
 * root. Each fixture test starts from an installed mod whose manifest declares two select
 * settings, puts a values file in place or leaves it out, and calls read_mod_config or
 * set_mod_config. The checks cover both the returned view or error and the bytes left on disk. The
 * last test needs no folder and checks the option comparison by itself.
 */
#include "core/catalog/mod_config_values.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/install/testing_game_root.h"
#include "core/install/testing_mod_package.h"
#include "core/model/json_writer.h"
#include "tests/support/fault_hook.h"

namespace vq {
namespace {

using std::filesystem::path;
using testing::ScratchRoot;

// "fog" has the empty string both as its default and as an option, so "" has to work as a real
// choice and not as a missing one. The default of "brightness" is its second option, so taking the
// first option as the default would fail.
constexpr const char* kModConfig = R"({
  "schema": "vqmods.mod-config.v1",
  "file": "config/values.json",
  "settings": [
    {"id": "brightness", "label": "Brightness", "type": "select", "default": "normal",
     "options": [{"value": "dim", "label": "Dim"}, {"value": "normal", "label": "Normal"}]},
    {"id": "fog", "label": "Fog", "type": "select", "default": "",
     "options": [{"value": "", "label": "Off"}, {"value": "thick", "label": "Thick"}]}
  ]
})";

// A game root with the mod "alpha.mod" installed in Mods/Alpha, declaring the
// two settings above.
class ModConfigValuesTest : public ::testing::Test {
 protected:
  ScratchRoot game_;
  // Members are initialised in declaration order, so game_ has to stay first: this path is built
  // from it, and values_ is built from this path.
  path mod_dir_ = game_.mods() / "Alpha";
  path values_ = mod_dir_ / "config" / "values.json";

  void SetUp() override {
    testing::write_mod_folder(mod_dir_, "alpha.mod");
    std::string manifest = testing::manifest_text("alpha.mod");
    // Dropping the last character opens the manifest object again so that "modConfig" can be
    // appended. This relies on the text ending in its closing brace with no newline after it; the
    // brace is put back in the write below.
    manifest.pop_back();
    ScratchRoot::write(mod_dir_ / "manifest.json",
                       manifest + ", \"modConfig\": " + kModConfig + "}");
  }

  // Flattens a view to "id=value;" pairs in the order of its values. A failed result gives its
  // error text instead, so callers can compare without checking ok() first and a failure shows up
  // as a readable mismatch.
  std::string values_of(const Result<ModConfigView>& view) {
    if (!view.ok()) return format_manager_error(view.error());
    std::string out;
    for (const auto& [id, value] : view->values) out += id + "=" + value + ";";
    return out;
  }
};

TEST_F(ModConfigValuesTest, ReadingWithoutAFileShowsDefaultsAndCreatesNothing) {
  auto view = read_mod_config(game_.root(), "Alpha");
  ASSERT_TRUE(view.ok()) << format_manager_error(view.error());
  EXPECT_EQ(view->schema, "vqmodmanager.mod-config-state.v1");
  EXPECT_EQ(view->id, "alpha.mod");
  EXPECT_EQ(view->name, "Name of alpha.mod");
  EXPECT_EQ(view->folder, "Alpha");
  EXPECT_EQ(view->config_file, values_);
  EXPECT_EQ(view->mod_config.file, "config/values.json");
  EXPECT_EQ(values_of(view), "brightness=normal;fog=;");
  // Looks for the folder and not just the file, since a read must not create the parent either.
  EXPECT_FALSE(std::filesystem::exists(mod_dir_ / "config"));
}

TEST_F(ModConfigValuesTest, StoredChoicesOverlayDefaultsOnlyWhenValid) {
  struct Case {
    const char* file;
    const char* values;
  } cases[] = {
      {R"({"brightness": "dim", "zeta": 5})", "brightness=dim;fog=;"},
      {R"({"brightness": 5, "fog": "thick"})", "brightness=normal;fog=thick;"},
      {R"({"brightness": "DIM", "Fog": "thick"})", "brightness=normal;fog=;"},
      {R"({"brightness": null, "fog": ["thick"]})", "brightness=normal;fog=;"},
      {R"({"brightness": {"v": "dim"}, "fog": true})", "brightness=normal;fog=;"},
      {R"(["dim", "thick"])", "brightness=normal;fog=;"},
      {R"("dim")", "brightness=normal;fog=;"},
      {"null", "brightness=normal;fog=;"},
  };
  // Keys are judged one by one: in the second case the number 5 falls back to "normal" while
  // "thick" is still taken. Ids and values match by letter case, and valid JSON whose root is not
  // an object gives the defaults, not an error.
  for (const Case& c : cases) {
    ScratchRoot::write(values_, c.file);
    EXPECT_EQ(values_of(read_mod_config(game_.root(), "Alpha")), c.values) << c.file;
  }
  // A directory at the values path also reads as no stored choices. The file has to go first,
  // because create_directories does not turn an existing file into a directory.
  std::filesystem::remove(values_);
  std::filesystem::create_directories(values_);
  EXPECT_EQ(values_of(read_mod_config(game_.root(), "Alpha")), "brightness=normal;fog=;");
}

TEST_F(ModConfigValuesTest, AMalformedFileFailsBothWaysAndIsKept) {
  // The brackets balance, 129 of each, so nesting depth is the one thing that can get this text
  // rejected.
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  for (const std::string& bad :
       {std::string("{\"brightness\": \"dim\""), std::string("{\"fog\": \"\"} x"), deep}) {
    ScratchRoot::write(values_, bad);
    auto read = read_mod_config(game_.root(), "Alpha");
    auto set = set_mod_config(game_.root(), "Alpha", "fog", "thick");
    // Looping over both addresses works because reading and setting return the same result type.
    for (const auto* result : {&read, &set}) {
      ASSERT_FALSE(result->ok()) << bad;
      ASSERT_TRUE(result->error().is<err::InvalidJson>()) << format_manager_error(result->error());
      EXPECT_EQ(result->error().as<err::InvalidJson>()->path, values_);
    }
    // A set has to stop at the parse error before it writes; otherwise whatever else the
    // unreadable text held would be lost.
    EXPECT_EQ(ScratchRoot::read(values_), bad);
  }
}

TEST_F(ModConfigValuesTest, TheFirstSetCreatesTheFileWithOnlyThatKey) {
  auto view = set_mod_config(game_.root(), "Alpha", "fog", "thick");
  EXPECT_EQ(values_of(view), "brightness=normal;fog=thick;");
  // The default of "brightness" appears in the view but is not written out; the file holds just
  // the key that was set.
  EXPECT_EQ(ScratchRoot::read(values_), "{\n  \"fog\": \"thick\"\n}\n");
}

TEST_F(ModConfigValuesTest, SettingKeepsEveryOtherKeyAndRewritesThePrettyForm) {
  struct Case {
    const char* before;
    const char* id;
    const char* value;
    const char* after;
  } cases[] = {
      {R"({"zeta":5,"brightness":"dim"})", "fog", "thick",
       "{\n  \"brightness\": \"dim\",\n  \"fog\": \"thick\",\n  \"zeta\": 5\n}\n"},
      {R"({"fog":"thick","brightness":"dim"})", "fog", "thick",
       "{\n  \"brightness\": \"dim\",\n  \"fog\": \"thick\"\n}\n"},
      {R"({"fog":7,"x":{"y":[1,null]}})", "fog", "",
       "{\n  \"fog\": \"\",\n  \"x\": {\n    \"y\": [\n      1,\n      null\n    ]\n  }\n}\n"},
      {R"(["dim"])", "brightness", "dim", "{\n  \"brightness\": \"dim\"\n}\n"},
  };
  // Keys come out sorted, so "zeta" moves from first to last, and undeclared or nested values
  // survive. Setting "thick" over "thick" still rewrites the file in pretty form, the invalid 7 is
  // replaced, and an array root gives way to an object.
  for (const Case& c : cases) {
    ScratchRoot::write(values_, c.before);
    auto view = set_mod_config(game_.root(), "Alpha", c.id, c.value);
    ASSERT_TRUE(view.ok()) << c.before << ": " << format_manager_error(view.error());
    EXPECT_EQ(view->values.at(c.id), c.value);
    EXPECT_EQ(ScratchRoot::read(values_), c.after) << c.before;
  }
}

TEST_F(ModConfigValuesTest, RefusalsChangeNothing) {
  // "Plain" is installed but declares no settings, which must give a different error from a folder
  // that does not exist.
  ScratchRoot::write(game_.mods() / "Plain" / "manifest.json", testing::manifest_text("plain.mod"));
  ScratchRoot::write(values_, R"({"fog":"thick"})");
  struct Case {
    const char* folder;
    const char* id;
    const char* value;
    std::string error;
  } cases[] = {
      {"Alpha", "Fog", "thick", "modConfig setting not found for alpha.mod: Fog"},
      {"Alpha", "fog", "Thick", "invalid value for fog: Thick"},
      {"Plain", "fog", "thick", "mod does not declare modConfig: plain.mod"},
      {"Missing", "fog", "thick", "mod is not installed: Missing"},
      {"../Alpha", "fog", "thick", "unsafe package path: ../Alpha"},
      {"Al*pha", "fog", "thick", "unsafe package path: Al*pha"},
      {"mods.txt", "fog", "thick", "mod is not installed: mods.txt"},
  };
  // With mods.txt on disk, the last case shows that a name belonging to a file and not a folder
  // counts as not installed.
  ScratchRoot::write(game_.mods_txt(), "Alpha : 1\n");
  for (const Case& c : cases) {
    auto view = set_mod_config(game_.root(), c.folder, c.id, c.value);
    ASSERT_FALSE(view.ok()) << c.folder;
    EXPECT_EQ(format_manager_error(view.error()), c.error);
  }
  // One check after the loop is enough: even storing the same value would have turned this compact
  // text into the pretty form.
  EXPECT_EQ(ScratchRoot::read(values_), R"({"fog":"thick"})");

  // The folder stays and just the manifest goes, so the error is an Io error naming the manifest,
  // not "mod is not installed".
  std::filesystem::remove(mod_dir_ / "manifest.json");
  auto no_manifest = read_mod_config(game_.root(), "Alpha");
  ASSERT_FALSE(no_manifest.ok());
  ASSERT_TRUE(no_manifest.error().is<err::Io>());
  EXPECT_EQ(no_manifest.error().as<err::Io>()->path, mod_dir_ / "manifest.json");
}

TEST_F(ModConfigValuesTest, AFailedReplaceLeavesThePreviousFileByteForByte) {
  // The uneven spacing differs from the pretty form, so a rewrite would show up as changed bytes.
  const std::string before = "{\"brightness\":\"dim\",   \"zeta\": 5}";
  ScratchRoot::write(values_, before);
  // A fresh fault is set up on each pass, first for the write and then for the rename. Both
  // failures must name the values file, whichever step broke.
  for (os::FsOp op : {os::FsOp::WriteFile, os::FsOp::Rename}) {
    testing::FailNth fail(op, 1);
    auto view = set_mod_config(game_.root(), "Alpha", "fog", "thick");
    ASSERT_FALSE(view.ok()) << os::fs_op_name(op);
    ASSERT_TRUE(view.error().is<err::Io>()) << format_manager_error(view.error());
    EXPECT_EQ(view.error().as<err::Io>()->path, values_);
    EXPECT_EQ(ScratchRoot::read(values_), before) << os::fs_op_name(op);
  }
  // Nothing but the values file is left in its folder.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(values_.parent_path())) {
    EXPECT_EQ(entry.path().filename(), "values.json");
    ++entries;
  }
  // The loop alone would accept an empty folder; the count makes sure that the values file is
  // still there.
  EXPECT_EQ(entries, 1);
}

TEST_F(ModConfigValuesTest, AParentThatCannotBeCreatedIsNamed) {
  // The config folder does not exist yet in this test, so the set has to create it before it can
  // write. The error must therefore name that folder and not the values file.
  testing::FailNth fail(os::FsOp::CreateDir, 1);
  auto view = set_mod_config(game_.root(), "Alpha", "fog", "thick");
  ASSERT_FALSE(view.ok());
  ASSERT_TRUE(view.error().is<err::Io>()) << format_manager_error(view.error());
  EXPECT_EQ(view.error().as<err::Io>()->path, values_.parent_path());
}

TEST(SettingAllowsValue, ComparesOptionValuesExactly) {
  ModConfigSetting setting;
  setting.options = {{"", "Off"}, {"thick", "Thick"}};
  EXPECT_TRUE(setting_allows_value(setting, ""));
  EXPECT_TRUE(setting_allows_value(setting, "thick"));
  // "Thick" is the label of an option, not its value, and differs from the value in letter case.
  // The next check shows that spaces are not trimmed.
  EXPECT_FALSE(setting_allows_value(setting, "Thick"));
  EXPECT_FALSE(setting_allows_value(setting, "thick "));
}

}  // namespace
}  // namespace vq
