/*
 * Pins down the report that build_error_report makes for each kind of ManagerError, and the exact
 * output of the two writers. The first tests feed in message texts, I/O errors and the remaining
 * error kinds, and check the code, hint and rollback. The next ones check the optional fields and
 * the chain of causes, including that a copy is deep. The last ones compare the pretty text
 * character by character and look into the JSON value. The tests share only the constants and the
 * small case type at the top.
 */
#include "core/model/error_report.h"

#include <gtest/gtest.h>

#include "core/model/json_writer.h"

namespace vq {
namespace {

// The rollback texts are spelled out again because those in error_report.cc are private to that
// file. A changed word there fails here until both are edited.
constexpr const char* kValidation = "Validation failed before install changes were applied.";
constexpr const char* kNotCommitted =
    "The install was not committed, and staged package contents are cleaned after the command "
    "exits.";
constexpr const char* kIoRollback =
    "If the failure happened before staging completed, no game files were changed. If it happened "
    "during a staged replace, previously installed mod folders are restored when possible.";

// A message to wrap in an error, and the code its report must get.
struct CodeCase {
  std::string message;
  std::string code;
};

// Each piece of text that invalid_argument_code looks for appears in at least one row. The other
// rows cover its edges: different case, two pieces in one message, no known piece, and an empty
// message, which contains none of them and so gets the general code.
TEST(ErrorReportCodes, InvalidArgumentSubstringsInOrder) {
  const CodeCase cases[] = {
      {"game root is not a directory: /x", "missing-game-path"},
      {"Game root is not a directory: /x", "invalid-argument"},  // case matters
      {"game executable directory is not present: /x/Quendrix", "missing-game-path"},
      {"at least one catalog mod id must be selected", "missing-selection"},
      {"mod folder already exists: Mods/A", "install-conflict"},
      {"sha256 verification requires a file package", "hash-requires-file"},
      // Test 1 wins over test 4 when both pieces are present.
      {"mod folder already exists; game root is not a directory", "missing-game-path"},
      {"unknown command", "invalid-argument"},
      {"", "invalid-argument"},
  };
  for (const CodeCase& c : cases) {
    const ErrorReport report = build_error_report(invalid_argument(c.message));
    EXPECT_EQ(report.code, c.code) << c.message;
    // An InvalidArgument error is shown as its bare message, with no prefix.
    EXPECT_EQ(report.message, c.message);
    // Checks only that the report uses the table entry of the expected code. The wording itself is
    // compared in HintAndRollbackTables, so a changed text fails there and not here.
    EXPECT_EQ(report.hint, hint_for_code(c.code));
    EXPECT_EQ(report.rollback, rollback_for_code(c.code));
    // This kind of error carries only a message, so no optional field and no cause may be set. The
    // optionals and the cause pointer all convert to bool here.
    EXPECT_FALSE(report.path || report.url || report.expectedSha256 || report.actualSha256 ||
                 report.cause);
  }
}

// The rows follow the order of the tests in invalid_catalog_code, and several are built to match
// more than one of them. "dependency cycle through a, b; missing nothing" also holds both pieces
// of the missing-dependency test, so it passes only while the cycle test comes first. The last row
// differs from a known piece by its capital D alone and falls through to "invalid-catalog".
TEST(ErrorReportCodes, InvalidCatalogSubstringsInOrder) {
  const CodeCase cases[] = {
      {"framework targetGameBuild 100 is incompatible with runtime target game build 200",
       "incompatible-game-build"},
      {"targetGameBuild is wrong", "invalid-catalog"},  // needs both pieces
      {"dependency cycle through a, b; missing nothing", "dependency-cycle"},
      {"catalog mod a depends on missing dependency b", "missing-dependency"},
      // Test 3 comes before test 4: "missing" inside a mod id wins.
      {"catalog dependency requirement is not satisfied: missing-mod requires >=2.0.0",
       "missing-dependency"},
      {"catalog dependency requirement is not satisfied: a requires >=2.0.0",
       "dependency-version-unsatisfied"},
      {"catalog mod not found: abc", "catalog-mod-not-found"},
      {"catalog version 1.0.0 has no artifact", "missing-artifact"},
      {"artifact metadata is incomplete for a 1.0.0", "missing-artifact"},
      {"catalog packageUrl is empty", "invalid-catalog"},
      {"Dependency cycle", "invalid-catalog"},
  };
  for (const CodeCase& c : cases) {
    const ErrorReport report = build_error_report(invalid_catalog(c.message));
    EXPECT_EQ(report.code, c.code) << c.message;
    EXPECT_EQ(report.hint, hint_for_code(c.code));
    EXPECT_EQ(report.rollback, rollback_for_code(c.code));
  }
}

// Goes through the two public lookup functions without building an error. The rows stand for all
// the codes in kCodeTexts, so a new table row needs one here as well.
TEST(ErrorReportCodes, HintAndRollbackTables) {
  struct Row {
    const char* code;
    const char* hint;
    const char* rollback;
  };
  const Row rows[] = {
      {"missing-game-path",
       "Select the Velquarra install root, not the Win64 or Mods folder, and confirm "
       "Quendrix/Binaries/Win64 exists.",
       kValidation},
      {"missing-selection", "Pass at least one catalog mod id to install.", kValidation},
      {"install-conflict",
       "Use the framework/catalog update path for managed updates, or remove the conflicting "
       "local mod folder manually after backing it up.",
       kNotCommitted},
      {"hash-requires-file",
       "Pass a ZIP file when using --sha256. Directory installs are only for local smoke testing "
       "without hash verification.",
       kNotCommitted},
      {"invalid-argument", "Check the command arguments and run help for the expected syntax.",
       kValidation},
      {"incompatible-game-build",
       "Use a catalog built for the selected Velquarra build, or revalidate the "
       "runtime/framework/mod package against the current game build.",
       kValidation},
      {"dependency-cycle",
       "Break the catalog dependency loop so mods can be installed in a deterministic order.",
       kValidation},
      {"missing-dependency",
       "Publish the missing dependency in the catalog or choose a mod whose dependencies are all "
       "available.",
       kValidation},
      {"dependency-version-unsatisfied",
       "Install or publish a dependency version that satisfies the selected mod requirement.",
       kValidation},
      {"catalog-mod-not-found", "Check the selected mod id and confirm it exists in the catalog.",
       kValidation},
      {"missing-artifact",
       "Publish the package URL and SHA256 for this catalog version before installing it.",
       kValidation},
      {"invalid-catalog",
       "Fix the catalog metadata, runtime profile, manager release metadata, package URLs, "
       "hashes, or dependency declarations.",
       kValidation},
  };
  for (const Row& row : rows) {
    // The function returns a string_view, so this compares the characters and not the addresses of
    // two literals.
    EXPECT_EQ(hint_for_code(row.code), row.hint) << row.code;
    EXPECT_EQ(rollback_for_code(row.code), row.rollback) << row.code;
  }
}

// Covers the errors whose code follows from their type alone, whatever their message says. Each
// row gives the full hint and rollback, since these texts are not in the lookup table and can't be
// reached through hint_for_code.
TEST(ErrorReportCodes, FixedVariants) {
  struct Row {
    ManagerError error;
    const char* code;
    const char* hint;
    const char* rollback;
  };
  Row rows[] = {
      {invalid_json_error("c.json", JsonReadError{"EOF", 1, 1}), "invalid-json",
       "Validate the JSON syntax and schema for the catalog, runtime profile, manifest, or "
       "manager release file.",
       "No install was started because metadata could not be parsed."},
      // A bad id inside a catalog is still a manifest error.
      {invalid_manifest("invalid manifest id: Bad"), "invalid-manifest",
       "Fix the mod manifest so ids, versions, target game build, dependencies, load order, and "
       "entrypoints match the manifest schema.",
       "The package is validated in staging before it is committed, so the destination mod "
       "folder is not replaced when manifest validation fails."},
      {hash_mismatch("a.zip", "E", "a"), "hash-mismatch",
       "Delete the cached artifact and download it again from the catalog URL; do not install "
       "packages whose SHA256 differs from catalog metadata.",
       "Catalog installs verify every selected artifact hash before mutating the game install. "
       "Local hash-checked installs verify the file before staging."},
      {download_failed("https://h/a", HttpError{"timeout"}), "download-failed",
       "Check network access to the catalog or artifact URL, then retry. Already cached "
       "artifacts are still verified by SHA256 before use.",
       "No game files are changed while catalog or artifact downloads are still failing."},
      {unsafe_package_path("../up"), "unsafe-package-path",
       "Reject this package and rebuild it with relative paths that stay inside one mod folder; "
       "absolute paths, drive prefixes, traversal, and symlinks are not allowed.",
       "Unsafe paths are rejected during staging or archive inspection before the package is "
       "committed into Mods/."},
      {invalid_zip_error("p.zip", ZipError{"bad"}), "invalid-zip",
       "Recreate or re-download the ZIP package. The manager can only install readable ZIP "
       "archives with safe entries.",
       "ZIP failures happen during staging, before the destination mod folder is committed."},
  };
  for (const Row& row : rows) {
    const ErrorReport report = build_error_report(row.error);
    EXPECT_EQ(report.code, row.code);
    EXPECT_EQ(report.hint, row.hint) << row.code;
    EXPECT_EQ(report.rollback, row.rollback) << row.code;
    // The message must be the error's normal display text, unchanged, for each of these types.
    EXPECT_EQ(report.message, format_manager_error(row.error));
  }
}

// The rows go through the branches of set_io. Codes 32 and 33 with the flag set mean a locked
// file, while 112 with the same flag is a plain "io-error", so the kind Other alone isn't enough.
// Code 32 with the flag cleared must not count as a lock. The last two rows come from
// make_io_error, which is given no system code, so the kind alone has to decide.
TEST(ErrorReportCodes, IoByKindThenLockViolation) {
  struct Row {
    os::IoError source;
    const char* code;
    const char* hint;
  };
  const Row rows[] = {
      {{os::IoKind::NotFound, 2, true, "not found"},
       "missing-path",
       "Check that the path exists and that the selected Velquarra root contains "
       "Quendrix/Binaries/Win64."},
      {{os::IoKind::PermissionDenied, 5, true, "denied"},
       "permission-denied",
       "Close the game and any tools using this file, then retry from a user account that can "
       "write to the selected game directory."},
      {{os::IoKind::Other, 32, true, "sharing"},
       "file-locked",
       "Close Velquarra and any modding tools, terminals, editors, or antivirus prompts that may "
       "be using files in the game directory, then retry."},
      {{os::IoKind::Other, 33, true, "lock"},
       "file-locked",
       "Close Velquarra and any modding tools, terminals, editors, or antivirus prompts that may "
       "be using files in the game directory, then retry."},
      {{os::IoKind::Other, 112, true, "disk full"},
       "io-error",
       "Check the path, disk state, and whether another process is locking the file."},
      // errno 32 is a broken pipe, not a sharing violation.
      {{os::IoKind::Other, 32, false, "broken pipe"},
       "io-error",
       "Check the path, disk state, and whether another process is locking the file."},
      {os::make_io_error(os::IoKind::InvalidData, "not UTF-8"), "io-error",
       "Check the path, disk state, and whether another process is locking the file."},
      {os::make_io_error(os::IoKind::NotFound, "made by the layer"), "missing-path",
       "Check that the path exists and that the selected Velquarra root contains "
       "Quendrix/Binaries/Win64."},
  };
  for (const Row& row : rows) {
    const ErrorReport report = build_error_report(io_error("game/file.pak", row.source));
    // The source's message is printed on failure because several rows expect the same code and
    // couldn't be told apart by it.
    EXPECT_EQ(report.code, row.code) << row.source.message;
    EXPECT_EQ(report.hint, row.hint);
    // The rollback text is the same for every row: set_io varies only the code and the hint.
    EXPECT_EQ(report.rollback, kIoRollback);
    EXPECT_EQ(report.path, "game/file.pak");
    EXPECT_FALSE(report.url || report.cause);
  }
}

// Checks which optional fields each error fills and that their values arrive unchanged. Comparing
// an empty optional with a text gives false, so each EXPECT_EQ also proves that the field is set.
TEST(ErrorReportFields, OptionalFieldsPerVariant) {
  const ErrorReport hash = build_error_report(hash_mismatch("c/a.zip", "ABC", "abc"));
  EXPECT_EQ(hash.path, "c/a.zip");
  // The expected hash keeps its upper case, so the report shows it as the error carried it.
  EXPECT_EQ(hash.expectedSha256, "ABC");
  EXPECT_EQ(hash.actualSha256, "abc");
  EXPECT_FALSE(hash.url);

  const ErrorReport download = build_error_report(download_failed("https://h/a", HttpError{"x"}));
  EXPECT_EQ(download.url, "https://h/a");
  EXPECT_FALSE(download.path || download.expectedSha256 || download.actualSha256);

  const ErrorReport unsafe = build_error_report(unsafe_package_path("a/../../b"));
  // The path isn't normalized: the report must show the rejected entry as the package spelled it,
  // with its ".." parts.
  EXPECT_EQ(unsafe.path, "a/../../b");

  const ErrorReport json = build_error_report(
      invalid_json_error("https://h/catalog.json", JsonReadError{"expected `,`", 2, 5}));
  // The place a JSON document came from is reported as path even when it is a URL; the url member
  // is filled only for failed downloads.
  EXPECT_EQ(json.path, "https://h/catalog.json");
}

// An install rollback wraps a failed rollback, which holds two errors: the I/O error that began it
// and the ZIP error that broke the rollback. The expected chain is "install-rolled-back",
// "rollback-failed", "missing-path".
TEST(ErrorReportNesting, ThreeLevelsOfCauses) {
  ManagerError error = install_rolled_back(
      "runtime install", "restored dwmapi.dll",
      rollback_failed("mod install",
                      io_error("Mods/A", os::IoError{os::IoKind::NotFound, 3, true, "gone"}),
                      invalid_zip_error("b.zip", ZipError{"crc"})));
  const ErrorReport report = build_error_report(error);
  EXPECT_EQ(report.code, "install-rolled-back");
  // The operation name opens the hint, so each level names its own step: "runtime install" here
  // and "mod install" one level down.
  EXPECT_EQ(report.hint,
            "runtime install did not complete. Review the source error, then retry after fixing "
            "the package, permissions, or destination path.");
  EXPECT_EQ(report.rollback, "restored dwmapi.dll");
  // The path belongs to the innermost report and isn't lifted to the wrappers.
  EXPECT_FALSE(report.path);
  // ASSERT ends the test here if the cause is null, before the next line dereferences it.
  ASSERT_TRUE(report.cause);

  const ErrorReport& second = *report.cause;
  EXPECT_EQ(second.code, "rollback-failed");
  EXPECT_EQ(second.hint,
            "mod install did not complete and automatic rollback failed. Inspect the selected game "
            "directory before retrying.");
  // The ZIP error shows up only as text: its display form "b.zip: crc" follows the fixed prefix.
  EXPECT_EQ(second.rollback, "rollback failed: b.zip: crc");
  EXPECT_EQ(second.message,
            "mod install failed: Mods/A: gone (os error 3); rollback failed: b.zip: crc");
  ASSERT_TRUE(second.cause);

  // The rollback error has no report of its own; the cause is the source only.
  const ErrorReport& third = *second.cause;
  EXPECT_EQ(third.code, "missing-path");
  EXPECT_EQ(third.path, "Mods/A");
  EXPECT_FALSE(third.cause);

  // A shallow copy would share the nested report. The copied cause must sit at another address,
  // while the path two levels down still reads the same.
  const ErrorReport copy = report;
  ASSERT_TRUE(copy.cause && copy.cause->cause);
  EXPECT_NE(copy.cause.get(), report.cause.get());
  EXPECT_EQ(copy.cause->cause->path, "Mods/A");
}

// Filled in by hand, so the writer is tested apart from the builder. With no optional field set,
// "rollback" is the last member and must have no comma after it, and the text must end at the
// brace without a newline.
TEST(ErrorReportPretty, FourMembersWhenNothingOptional) {
  ErrorReport report;
  report.code = "invalid-argument";
  report.message = "bad";
  report.hint = "h";
  report.rollback = "r";
  EXPECT_EQ(write_error_report_pretty(report),
            "{\n"
            "  \"code\": \"invalid-argument\",\n"
            "  \"message\": \"bad\",\n"
            "  \"hint\": \"h\",\n"
            "  \"rollback\": \"r\"\n"
            "}");
}

// Sets every member, with a cause in the middle, to fix the whole order: "cause" comes right after
// "rollback" and before "path".
TEST(ErrorReportPretty, FixedOrderNestingAndEscapes) {
  ErrorReport inner;
  inner.code = "missing-path";
  inner.message = "C:\\Games\\x: \"gone\"";
  inner.hint = "h2";
  inner.rollback = "r2";
  inner.path = "C:\\Games\\x";
  ErrorReport report;
  report.code = "hash-mismatch";
  report.message = "tab\there\nnew\rcr\bbs\ffeed\x01\x1f end";
  report.hint = "caf\xC3\xA9 \xE2\x9C\x93";
  report.rollback = "r";
  report.cause = std::make_unique<ErrorReport>(inner);
  report.path = "p";
  report.url = "https://h/a";
  report.expectedSha256 = "E";
  report.actualSha256 = "a";
  EXPECT_EQ(write_error_report_pretty(report),
            "{\n"
            "  \"code\": \"hash-mismatch\",\n"
            "  \"message\": \"tab\\there\\nnew\\rcr\\bbs\\ffeed\\u0001\\u001f end\",\n"
            "  \"hint\": \"caf\xC3\xA9 \xE2\x9C\x93\",\n"
            "  \"rollback\": \"r\",\n"
            "  \"cause\": {\n"
            "    \"code\": \"missing-path\",\n"
            "    \"message\": \"C:\\\\Games\\\\x: \\\"gone\\\"\",\n"
            "    \"hint\": \"h2\",\n"
            "    \"rollback\": \"r2\",\n"
            "    \"path\": \"C:\\\\Games\\\\x\"\n"
            "  },\n"
            "  \"path\": \"p\",\n"
            "  \"url\": \"https://h/a\",\n"
            "  \"expectedSha256\": \"E\",\n"
            "  \"actualSha256\": \"a\"\n"
            "}");
}

// Runs builder and writer together on two wrappers around an unsafe path. Each message contains
// the text of the errors below it, so the outer one ends with both rollbacks, inner first:
// "rollback: R2; rollback: R". The innermost report is at depth 2, so its members are indented by
// 6 spaces and its closing brace by 4.
TEST(ErrorReportPretty, BuiltReportThreeDeep) {
  ManagerError error = install_rolled_back(
      "runtime install", "R", install_rolled_back("inner", "R2", unsafe_package_path("../x")));
  EXPECT_EQ(write_error_report_pretty(build_error_report(error)),
            "{\n"
            "  \"code\": \"install-rolled-back\",\n"
            "  \"message\": \"runtime install failed: inner failed: unsafe package path: ../x; "
            "rollback: R2; rollback: R\",\n"
            "  \"hint\": \"runtime install did not complete. Review the source error, then retry "
            "after fixing the package, permissions, or destination path.\",\n"
            "  \"rollback\": \"R\",\n"
            "  \"cause\": {\n"
            "    \"code\": \"install-rolled-back\",\n"
            "    \"message\": \"inner failed: unsafe package path: ../x; rollback: R2\",\n"
            "    \"hint\": \"inner did not complete. Review the source error, then retry after "
            "fixing the package, permissions, or destination path.\",\n"
            "    \"rollback\": \"R2\",\n"
            "    \"cause\": {\n"
            "      \"code\": \"unsafe-package-path\",\n"
            "      \"message\": \"unsafe package path: ../x\",\n"
            "      \"hint\": \"Reject this package and rebuild it with relative paths that stay "
            "inside one mod folder; absolute paths, drive prefixes, traversal, and symlinks are "
            "not allowed.\",\n"
            "      \"rollback\": \"Unsafe paths are rejected during staging or archive inspection "
            "before the package is committed into Mods/.\",\n"
            "      \"path\": \"../x\"\n"
            "    }\n"
            "  }\n"
            "}");
}

// The byte 0xFF can't occur in valid UTF-8. It must be replaced by EF BF BD, the UTF-8 form of
// U+FFFD, with the text on both sides kept, so a message with a bad byte still gives a readable
// report.
TEST(ErrorReportPretty, InvalidUtf8IsStillWritten) {
  ErrorReport report;
  report.code = "io-error";
  report.message = "bad \xFF byte";
  report.hint = "h";
  report.rollback = "r";
  const std::string text = write_error_report_pretty(report);
  EXPECT_NE(text.find("\"bad \xEF\xBF\xBD byte\""), std::string::npos) << text;
}

// Looks at the value form through its members, not its text. Counting them proves that absent
// fields are left out and not stored as null.
TEST(ErrorReportJson, SameMembersNoNullsNestedCause) {
  ManagerError error =
      install_rolled_back("runtime install", "R", hash_mismatch("a.zip", "ABC", "abc"));
  const JsonValue value = write_error_report_json(build_error_report(error));
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(value.size(), 5u);  // code, message, hint, rollback, cause
  EXPECT_EQ(value.find("rollback")->as_string(), "R");
  EXPECT_FALSE(value.contains("path"));
  const JsonValue* cause = value.find("cause");
  ASSERT_TRUE(cause && cause->is_object());
  // Seven are the four fixed members plus path, expectedSha256 and actualSha256; a hash mismatch
  // sets no url and has no cause.
  EXPECT_EQ(cause->size(), 7u);
  EXPECT_EQ(cause->find("code")->as_string(), "hash-mismatch");
  EXPECT_EQ(cause->find("path")->as_string(), "a.zip");
  EXPECT_EQ(cause->find("expectedSha256")->as_string(), "ABC");
  EXPECT_EQ(cause->find("actualSha256")->as_string(), "abc");
  EXPECT_FALSE(cause->contains("url"));
  EXPECT_FALSE(cause->contains("cause"));
}

// Shows how the value form differs from write_error_report_pretty once printed: the keys come out
// sorted, so "hint" stands before "message", while the pretty writer puts "message" first.
TEST(ErrorReportJson, PrintedWithSortedKeys) {
  const JsonValue value =
      write_error_report_json(build_error_report(download_failed("https://h/a", HttpError{"x"})));
  const std::string text = write_json_pretty(value);
  // The quotes are part of the search, so a word inside a message or hint can't be taken for the
  // key.
  const size_t code = text.find("\"code\"");
  const size_t hint = text.find("\"hint\"");
  const size_t message = text.find("\"message\"");
  const size_t rollback = text.find("\"rollback\"");
  const size_t url = text.find("\"url\"");
  EXPECT_LT(code, hint);
  EXPECT_LT(hint, message);
  EXPECT_LT(message, rollback);
  EXPECT_LT(rollback, url);
  // A failed download has no path or hashes, so none of them may show up as null. The search
  // covers the whole text, values included.
  EXPECT_EQ(text.find("null"), std::string::npos);
}

}  // namespace
}  // namespace vq
