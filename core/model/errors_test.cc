/*
 * Pins down the exact display text of each error kind, and shows that a clone shares nothing with
 * its original. The errors are built through the public factories and compared as whole strings,
 * so any change of wording or punctuation in format_manager_error fails here. Further cases cover
 * nested wrappers, JSON error positions and path text.
 */
#include "core/model/errors.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

// Builds an error with the third field set to true; the expected text of the first row then
// carries " (os error 2)", while rows made with make_io_error show the message alone.
os::IoError os_failure(os::IoKind kind, int code, std::string message) {
  return os::IoError{kind, code, true, std::move(message)};
}

TEST(ManagerErrorDisplay, EveryVariant) {
  struct Case {
    ManagerError error;
    std::string text;
  };
  // A plain array constructs each row in place. A std::vector filled from a braced list would have
  // to copy the rows, which move-only errors do not allow.
  Case cases[] = {
      {io_error("mods/a.txt",
                os_failure(os::IoKind::NotFound, 2, "The system cannot find the file specified.")),
       "mods/a.txt: The system cannot find the file specified. (os error 2)"},
      {io_error("x",
                os::make_io_error(os::IoKind::InvalidData, "stream did not contain valid UTF-8")),
       "x: stream did not contain valid UTF-8"},
      {invalid_json_error("catalog.json", JsonReadError{"expected value", 3, 14}),
       "catalog.json: expected value at line 3 column 14"},
      {invalid_argument("game root is not a directory: C:/x"),
       "game root is not a directory: C:/x"},
      {invalid_catalog("catalog packageUrl is empty"), "catalog packageUrl is empty"},
      {invalid_manifest("invalid manifest id: A"), "invalid manifest id: A"},
      {hash_mismatch("cache/a.zip", "ABCDEF", "abcdef"),
       "cache/a.zip: sha256 mismatch, expected ABCDEF, got abcdef"},
      {download_failed("https://example.invalid/a.zip", HttpError{"HTTP status 404"}),
       "https://example.invalid/a.zip: HTTP status 404"},
      {install_rolled_back("runtime install", "R", unsafe_package_path("P")),
       "runtime install failed: unsafe package path: P; rollback: R"},
      {rollback_failed("runtime install", io_error("a", os::make_io_error(os::IoKind::Other, "e1")),
                       io_error("b", os::make_io_error(os::IoKind::Other, "e2"))),
       "runtime install failed: a: e1; rollback failed: b: e2"},
      {unsafe_package_path("../x"), "unsafe package path: ../x"},
      {unsafe_package_path(""), "unsafe package path: "},
      {invalid_zip_error("pkg.zip", ZipError{"invalid Zip archive: bad CRC"}),
       "pkg.zip: invalid Zip archive: bad CRC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_manager_error(c.error), c.text);
  }
}

TEST(ManagerErrorDisplay, NestedWrappersShowEveryLevel) {
  // Two wrappers of different kinds, so the expected text has both "rollback failed: worse" from
  // the inner one and "rollback: restored 2 files" from the outer one.
  ManagerError inner =
      rollback_failed("mod install", invalid_manifest("bad"), invalid_catalog("worse"));
  ManagerError outer = install_rolled_back("runtime install", "restored 2 files", std::move(inner));
  EXPECT_EQ(format_manager_error(outer),
            "runtime install failed: mod install failed: bad; rollback failed: worse; rollback: "
            "restored 2 files");
}

TEST(ManagerErrorDisplay, JsonReadErrorText) {
  EXPECT_EQ(format_json_read_error(JsonReadError{"trailing characters", 1, 7}),
            "trailing characters at line 1 column 7");
}

TEST(ManagerErrorClone, IsDeepAndIndependent) {
  ManagerError original = rollback_failed(
      "runtime install", install_rolled_back("step", "undo", unsafe_package_path("p")),
      hash_mismatch("f", "E", "a"));
  ManagerError copy = clone_error(original);
  EXPECT_EQ(format_manager_error(copy), format_manager_error(original));
  auto* wrapper = copy.as<err::RollbackFailed>();
  // Stops the test here if the clone changed kind, before the pointer is used below.
  ASSERT_NE(wrapper, nullptr);
  ASSERT_NE(original.as<err::RollbackFailed>()->source.get(), wrapper->source.get());
  // Edits the clone two levels down. Were the inner error shared, both texts would change alike
  // and the final inequality would fail.
  wrapper->source->as<err::InstallRolledBack>()->rollback = "changed";
  EXPECT_NE(format_manager_error(copy), format_manager_error(original));
}

// Mixed separators must come through unconverted, and an empty path must give empty text.
TEST(PathText, KeepsThePathAsBuilt) {
  EXPECT_EQ(path_text(std::filesystem::path("a/b\\c.txt")), "a/b\\c.txt");
  EXPECT_EQ(path_text(std::filesystem::path()), "");
}

}  // namespace
}  // namespace vq
