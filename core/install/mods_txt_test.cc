/*
 * Pins down the text format of the mods list and the file handling around it. The splitter, the
 * entry parser and the folder matcher run on plain strings; reading, enabling, removing and
 * creating run against a scratch game root on disk, and what is left there is compared byte for
 * byte. Errors are forced by a fault hook that lasts as long as its object, so the tests that read
 * the list back after a fault do so once that object is gone. Expected errors are checked by type
 * and by the path they carry, since that path tells which step failed.
 */
#include "core/install/mods_txt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/install/testing_game_root.h"
#include "core/model/json_writer.h"
#include "os/fs.h"
#include "os/utf.h"

namespace vq {
namespace {

using testing::ScratchRoot;

TEST(ModsTxtLinesTest, SplitsAtLineFeeds) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // An LF ends a line rather than separating two: "a\n\n" is "a" plus one empty line with nothing
  // after it, and "\n" is one empty line while "" is none.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\n", {"a\rb"}},  // a lone CR is part of the line
      {"a\r", {"a\r"}},      // no LF, so the CR stays
      {"a\r\r\n", {"a\r"}},  // only the CR right before the LF is the ending
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    // The views point into c.text, which outlives them here; they are copied into strings to match
    // the type of the expected lines.
    for (std::string_view line : split_mods_txt_lines(c.text)) got.emplace_back(line);
    EXPECT_EQ(got, c.lines) << "text: [" << c.text << "]";
  }
}

TEST(ModsTxtLinesTest, ParsesEntryLines) {
  struct Case {
    std::string line;
    std::optional<ModsTxtEntry> entry;
  };
  // Both sides of the colon are trimmed, then the value must be exactly "1" or "0", so "01" and "1
  // ; x" give no entry. "a:b:1" splits into folder "a" and value "b:1", which is no valid value
  // either. A trailing CR is trimmed like other white space.
  const Case cases[] = {
      {"A : 1", ModsTxtEntry{"A", true}},
      {"B:0", ModsTxtEntry{"B", false}},
      {"\t My Mod \t:\t1 ", ModsTxtEntry{"My Mod", true}},
      {"\xc2\xa0X\xe2\x80\x83: 0\xe3\x80\x80", ModsTxtEntry{"X", false}},  // Unicode spaces
      {"A : 1\r", ModsTxtEntry{"A", true}},
      {"*; note : 1", ModsTxtEntry{"*; note", true}},  // only "#" starts a comment
      {"a:b:1", std::nullopt},                         // split at the first ":"
      {"# x : 1", std::nullopt},
      {"  #x:1", std::nullopt},
      {"", std::nullopt},
      {"no colon", std::nullopt},
      {" : 1", std::nullopt},
      {"C : 2", std::nullopt},
      {"C : true", std::nullopt},
      {"C : 1 ; x", std::nullopt},
      {"C :", std::nullopt},
      {"C : 01", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_mods_txt_line(c.line), c.entry) << "line: [" << c.line << "]";
  }
}

// The matcher does not trim, so " MyMod" differs from "MyMod"; trimming is the parser's work. The
// accented pair has equal length but differs in its second byte, 89 against a9, which ASCII
// folding leaves alone.
TEST(ModsTxtLinesTest, FolderMatchingFoldsOnlyAsciiCase) {
  EXPECT_TRUE(mods_txt_folder_matches("MyMod", "mymod"));
  EXPECT_TRUE(mods_txt_folder_matches("MYMOD", "MyMod"));
  EXPECT_FALSE(mods_txt_folder_matches("MyMod", " MyMod"));
  EXPECT_FALSE(mods_txt_folder_matches("MyMod", "MyMods"));
  EXPECT_FALSE(mods_txt_folder_matches("\xc3\x89", "\xc3\xa9"));  // É vs é
}

TEST(ReadModsTxtTest, MissingListOrFolderReadsEmpty) {
  ScratchRoot game;
  auto missing = read_mods_txt(game.root());
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->empty());

  // Puts a folder at the list's own path, not just at its parent.
  std::filesystem::create_directories(game.mods_txt());
  auto folder = read_mods_txt(game.root());
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(folder->empty());
}

TEST(ReadModsTxtTest, ReadsEntriesInFileOrder) {
  ScratchRoot game;
  // Six lines give three entries: the comment, the blank line and "C : 2" drop out without an
  // error, and both A lines stay although their values disagree.
  ScratchRoot::write(game.mods_txt(), "A : 1\r\nB:0\r\n# x : 1\r\n\r\nC : 2\r\nA : 0\r\n");
  auto entries = read_mods_txt(game.root());
  ASSERT_TRUE(entries.ok());
  std::vector<ModsTxtEntry> expected = {{"A", true}, {"B", false}, {"A", false}};
  EXPECT_EQ(*entries, expected);
  EXPECT_EQ(write_json_compact(write_mods_txt_entries_json(*entries)),
            R"([{"enabled":true,"folder":"A"},{"enabled":false,"folder":"B"},)"
            R"({"enabled":false,"folder":"A"}])");
}

TEST(ReadModsTxtTest, InvalidUtf8IsAnIoErrorOnTheList) {
  ScratchRoot game;
  // The byte ff cannot occur in UTF-8. It spoils the whole read: the valid "A : 1" before it is
  // not returned as a partial result.
  ScratchRoot::write(game.mods_txt(), "A : 1\n\xff : 1\n");
  auto entries = read_mods_txt(game.root());
  ASSERT_FALSE(entries.ok());
  const auto* io = entries.error().as<err::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, game.mods_txt());
  EXPECT_EQ(io->source.kind, os::IoKind::InvalidData);
  EXPECT_EQ(format_manager_error(entries.error()),
            os::path_to_utf8(game.mods_txt()) + ": stream did not contain valid UTF-8");
}

struct RewriteCase {
  // Becomes part of the generated test name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  std::optional<std::string> before;  // none: no mods.txt
  std::string folder;
  bool enabled;
  std::string after;
};

class SetModEnabledTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(SetModEnabledTest, RewritesTheList) {
  const RewriteCase& c = GetParam();
  ScratchRoot game;
  // An empty string still creates the file, which keeps the empty_list case apart from
  // missing_list.
  if (c.before) ScratchRoot::write(game.mods_txt(), *c.before);
  Status status = set_mod_enabled(game.root(), c.folder, c.enabled);
  ASSERT_TRUE(status.ok()) << format_manager_error(status.error());
  EXPECT_EQ(ScratchRoot::read(game.mods_txt()), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetModEnabledTest,
    ::testing::Values(RewriteCase{"missing_list", std::nullopt, "MyMod", true, "MyMod : 1\n"},
                      RewriteCase{"empty_list", "", "MyMod", true, "MyMod : 1\n"},
                      RewriteCase{"caller_spelling", "MyMod : 0\n", "mymod", true, "mymod : 1\n"},
                      RewriteCase{"duplicates_stay", "MyMod : 0\nOther : 1\nMYMOD:1\n", "mymod",
                                  false, "mymod : 0\nOther : 1\nmymod : 0\n"},
                      RewriteCase{"non_entry_kept", "MyMod : 2", "MyMod", true,
                                  "MyMod : 2\nMyMod : 1\n"},
                      RewriteCase{"crlf_to_lf", "# list\r\nA : 1\r\n\r\nB : 0\r\n", "B", true,
                                  "# list\nA : 1\n\nB : 1\n"},
                      RewriteCase{"final_lf_added", "A : 1", "B", false, "A : 1\nB : 0\n"},
                      RewriteCase{"blank_lines_kept", "A : 1\n\n", "B", true, "A : 1\n\nB : 1\n"},
                      RewriteCase{"bom_stays_in_first_line", "\xef\xbb\xbfMyMod : 0\n", "MyMod",
                                  true, "\xef\xbb\xbfMyMod : 0\nMyMod : 1\n"}),
    [](const ::testing::TestParamInfo<RewriteCase>& info) { return info.param.name; });

// Starts without a Mods folder, so the call has to create the parent before it can write the list.
TEST(SetModEnabledFileTest, CreatesTheModsFolder) {
  ScratchRoot game;
  ASSERT_FALSE(std::filesystem::exists(game.mods()));
  ASSERT_TRUE(set_mod_enabled(game.root(), "A", true).ok());
  EXPECT_EQ(ScratchRoot::read(game.mods_txt()), "A : 1\n");
}

// A colon in the name would break the entry: "a:b : 1" reads back as folder "a" with value "b :
// 1", which is no entry. The refusal must come before the Mods folder is created.
TEST(SetModEnabledFileTest, UnsafeFolderWritesNothing) {
  ScratchRoot game;
  Status status = set_mod_enabled(game.root(), "a:b", true);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().is<err::UnsafePackagePath>());
  EXPECT_FALSE(std::filesystem::exists(game.mods()));
}

// Names a line would read back trimmed or as a comment: writing them would
// append a fresh line on every enable and make a disable a no-op.
TEST(SetModEnabledFileTest, NamesTheListCannotHoldAreRefused) {
  for (const char* folder : {" MyMod", "MyMod ", "\tMyMod", "MyMod\xc2\xa0", "#MyMod"}) {
    ScratchRoot game;
    // The CRLF ending is a tripwire: any rewrite turns it into LF, so the comparison below also
    // catches one that changes no entry.
    ScratchRoot::write(game.mods_txt(), "MyMod : 0\r\n");
    for (bool enabled : {true, false}) {
      Status status = set_mod_enabled(game.root(), folder, enabled);
      ASSERT_FALSE(status.ok()) << "[" << folder << "]";
      EXPECT_TRUE(status.error().is<err::UnsafePackagePath>());
    }
    EXPECT_EQ(ScratchRoot::read(game.mods_txt()), "MyMod : 0\r\n") << "[" << folder << "]";
  }
}

// Fails the chosen call on one path; every other call goes through.
class FailOn : public os::FaultHook {
 public:
  // Installs itself as the hook and keeps the one it replaced, which the destructor puts back.
  // Nested instances must therefore end in reverse order, as block scope ensures, and the object
  // must not move while installed.
  FailOn(os::FsOp op, std::filesystem::path path, os::IoKind kind)
      : op_(op), path_(std::move(path)), kind_(kind) {
    previous_ = os::set_fault_hook(this);
  }
  ~FailOn() override { os::set_fault_hook(previous_); }
  std::optional<os::IoError> before(os::FsOp op, const os::Path& path,
                                    const os::Path& to) override {
    // Checks both paths, so a call with two of them, such as a rename, fails whether the chosen
    // path is its source or its target.
    if (op == op_ && (path == path_ || to == path_)) return os::make_io_error(kind_, "injected");
    return std::nullopt;
  }

 private:
  os::FsOp op_;
  std::filesystem::path path_;
  os::IoKind kind_;
  os::FaultHook* previous_ = nullptr;
};

// If a failed stat counted as a missing list, the rewrite would start from nothing and leave only
// "C : 1", losing A and B.
TEST(SetModEnabledFileTest, UnreadableMetadataNeverReplacesTheList) {
  ScratchRoot game;
  ScratchRoot::write(game.mods_txt(), "A : 1\nB : 1\n");
  {
    FailOn fault(os::FsOp::Stat, game.mods_txt(), os::IoKind::PermissionDenied);
    Status status = set_mod_enabled(game.root(), "C", true);
    ASSERT_FALSE(status.ok());
    const auto* io = status.error().as<err::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, game.mods_txt());
  }
  EXPECT_EQ(ScratchRoot::read(game.mods_txt()), "A : 1\nB : 1\n");
}

TEST(SetModEnabledFileTest, FailedWriteKeepsTheOldList) {
  ScratchRoot game;
  ScratchRoot::write(game.mods_txt(), "A : 1\n");
  {
    // The fault hits the write of the list itself, after reading has succeeded, so the old content
    // must survive a failure this late.
    FailOn fault(os::FsOp::WriteFile, game.mods_txt(), os::IoKind::Other);
    Status status = set_mod_enabled(game.root(), "A", false);
    ASSERT_FALSE(status.ok());
    const auto* io = status.error().as<err::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, game.mods_txt());
  }
  EXPECT_EQ(ScratchRoot::read(game.mods_txt()), "A : 1\n");
}

TEST(SetModEnabledFileTest, ModsFolderFailureNamesTheFolder) {
  ScratchRoot game;
  // Declared after the scratch root, so it is destroyed first and the root's own cleanup runs
  // without the fault.
  FailOn fault(os::FsOp::CreateDir, game.mods(), os::IoKind::PermissionDenied);
  Status status = set_mod_enabled(game.root(), "A", true);
  ASSERT_FALSE(status.ok());
  const auto* io = status.error().as<err::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, game.mods());
}

TEST(RemoveModsTxtEntryTest, DropsEveryEntryOfTheFolder) {
  struct Case {
    std::string before;
    std::string folder;
    std::string after;
  };
  // Remaining lines are joined with LF, and a final LF is added only if the joined text is not
  // empty. One empty line joins to "" and gives an empty file; two join to "\n" and become "\n\n".
  // Comments and invalid values such as "A : 2" are not entries, so they stay even when they
  // mention the folder.
  const Case cases[] = {
      {"A : 1\n", "a", ""},  // the only entry: an empty file, not a lone LF
      {"A : 1\r\nB : 0\r\n", "X", "A : 1\nB : 0\n"},  // no match still normalises
      {"A : 1\n# A : 1\nB : 0\nA:0\n", "A", "# A : 1\nB : 0\n"},
      {"\nA : 1\n", "A", ""},      // one empty line left: joined text is empty
      {"\n\nA : 1", "A", "\n\n"},  // two empty lines left
      {"A : 2\nA : 1", "A", "A : 2\n"},
  };
  for (const Case& c : cases) {
    ScratchRoot game;
    ScratchRoot::write(game.mods_txt(), c.before);
    Status status = remove_mods_txt_entry(game.mods_txt(), c.folder);
    ASSERT_TRUE(status.ok()) << format_manager_error(status.error());
    EXPECT_EQ(ScratchRoot::read(game.mods_txt()), c.after) << "before: [" << c.before << "]";
  }
}

// Unlike enabling, removing has nothing to record when there is no list, so it succeeds without
// creating one.
TEST(RemoveModsTxtEntryTest, MissingListIsLeftMissing) {
  ScratchRoot game;
  ASSERT_TRUE(remove_mods_txt_entry(game.mods_txt(), "A").ok());
  EXPECT_FALSE(std::filesystem::exists(game.mods_txt()));
}

// A list that cannot be looked at is not a missing list: skipping it would
// report the lines as removed while they stay.
TEST(RemoveModsTxtEntryTest, UnreadableMetadataIsAnError) {
  ScratchRoot game;
  ScratchRoot::write(game.mods_txt(), "A : 1\n");
  {
    FailOn fault(os::FsOp::Stat, game.mods_txt(), os::IoKind::PermissionDenied);
    Status status = remove_mods_txt_entry(game.mods_txt(), "A");
    ASSERT_FALSE(status.ok());
    const auto* io = status.error().as<err::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, game.mods_txt());
  }
  EXPECT_EQ(ScratchRoot::read(game.mods_txt()), "A : 1\n");
}

TEST(EnsureModsTxtTest, CreatesAnEmptyListOnce) {
  ScratchRoot game;
  ASSERT_TRUE(ensure_mods_txt(game.mods(), game.mods_txt()).ok());
  ASSERT_TRUE(std::filesystem::is_regular_file(game.mods_txt()));
  EXPECT_EQ(ScratchRoot::read(game.mods_txt()), "");

  // Content with CRLF and a comment shows that the second call leaves the file untouched instead
  // of normalising it.
  ScratchRoot::write(game.mods_txt(), "A : 1\r\n# keep\r\n");
  ASSERT_TRUE(ensure_mods_txt(game.mods(), game.mods_txt()).ok());
  EXPECT_EQ(ScratchRoot::read(game.mods_txt()), "A : 1\r\n# keep\r\n");
}

// Anything at the path counts as present, so the call succeeds without creating a file, even
// though a folder cannot hold entries.
TEST(EnsureModsTxtTest, LeavesAFolderOfThatName) {
  ScratchRoot game;
  std::filesystem::create_directories(game.mods_txt());
  ASSERT_TRUE(ensure_mods_txt(game.mods(), game.mods_txt()).ok());
  EXPECT_TRUE(std::filesystem::is_directory(game.mods_txt()));
}

// Creation is allowed only when the path is known to be absent. Taking a denied stat for absence
// could put an empty list over "A : 1".
TEST(EnsureModsTxtTest, UnreadableMetadataIsAnErrorNotAnEmptyList) {
  ScratchRoot game;
  ScratchRoot::write(game.mods_txt(), "A : 1\n");
  {
    FailOn fault(os::FsOp::Stat, game.mods_txt(), os::IoKind::PermissionDenied);
    Status status = ensure_mods_txt(game.mods(), game.mods_txt());
    ASSERT_FALSE(status.ok());
    const auto* io = status.error().as<err::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, game.mods_txt());
    // The cause reported by the failing call must come through unchanged, not just the path.
    EXPECT_EQ(io->source.kind, os::IoKind::PermissionDenied);
  }
  EXPECT_EQ(ScratchRoot::read(game.mods_txt()), "A : 1\n");
}

TEST(EnsureModsTxtTest, ModsFolderFailureNamesTheFolder) {
  ScratchRoot game;
  FailOn fault(os::FsOp::CreateDir, game.mods(), os::IoKind::PermissionDenied);
  Status status = ensure_mods_txt(game.mods(), game.mods_txt());
  ASSERT_FALSE(status.ok());
  const auto* io = status.error().as<err::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, game.mods());
}

// Undoing a created list removes it only while it is still the empty file
// that was created: lines another run wrote into it meanwhile stay.
TEST(RemoveEmptyModsTxtTest, RemovesOnlyAnEmptyFile) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    bool removed;
  };
  for (const Case& c : {Case{"missing", std::nullopt, false}, Case{"empty", "", true},
                        Case{"written meanwhile", "B : 1\n", false}}) {
    ScratchRoot game;
    if (c.before) ScratchRoot::write(game.mods_txt(), *c.before);
    auto removed = remove_empty_mods_txt(game.mods_txt());
    ASSERT_TRUE(removed.ok()) << c.name << ": " << format_manager_error(removed.error());
    EXPECT_EQ(*removed, c.removed) << c.name;
    // The file should exist afterwards exactly when it was there before and was not removed: false
    // for "missing" and "empty", true for "written meanwhile".
    EXPECT_EQ(std::filesystem::exists(game.mods_txt()), c.before && !c.removed) << c.name;
  }
  // The folder is empty, so a plain remove that also takes empty directories would delete it; the
  // type has to be checked, and the answer is a successful false, not an error.
  ScratchRoot game;
  std::filesystem::create_directories(game.mods_txt());
  auto folder = remove_empty_mods_txt(game.mods_txt());
  ASSERT_TRUE(folder.ok());
  EXPECT_FALSE(*folder);
  EXPECT_TRUE(std::filesystem::is_directory(game.mods_txt()));
}

}  // namespace
}  // namespace vq
