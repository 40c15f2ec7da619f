/*
 * Exercises the os file-system calls against real files in temporary folders, checking both what a
 * call returns and what is on disk afterwards. Tests build a small layout in a TempDir, run the
 * call under test, then read the result back through names_in and read_or_empty. LinkTest tests
 * share a layout in which links inside one tree point to a sibling folder that must survive. The
 * fault tests install a hook that sees operations before they run, so they must keep it alive
 * while installed and account for the calls their own helpers make. Where links cannot be created,
 * the link tests skip instead of failing.
 */
#include "os/fs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/utf.h"
#include "tests/support/fault_hook.h"
#include "tests/support/temp_dir.h"

namespace vq::os {
namespace {

using vq::testing::FailNth;
using vq::testing::TempDir;

// Keeps the order list_dir returned, without sorting, so comparing the result with a list also
// checks the order. A failed listing is recorded as a test failure and gives an empty vector; the
// caller carries on.
std::vector<std::string> names_in(const Path& dir) {
  auto entries = list_dir(dir);
  // The streamed text is evaluated only when the expectation fails, so error() is not called on a
  // successful result.
  EXPECT_TRUE(entries.ok()) << io_error_text(entries.error());
  std::vector<std::string> names;
  if (entries.ok()) {
    for (const DirEntry& e : *entries) names.push_back(e.name);
  }
  return names;
}

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns a string. A failed read looks like an empty file to the caller, but the recorded
// failure still fails the test.
std::string read_or_empty(const Path& path) {
  auto data = read_file(path);
  EXPECT_TRUE(data.ok()) << path.string() << ": " << io_error_text(data.error());
  return data.ok() ? *data : std::string();
}

// Takes away the three write bits and leaves the other permissions as they were. This overload of
// permissions throws on failure, so a test cannot go on with a file that stayed writable.
void make_read_only(const Path& path) {
  std::filesystem::permissions(path,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
}

TEST(FsTest, WriteReadStatAndListRoundTrip) {
  TempDir tmp;
  // The explicit length keeps the bytes after the NUL; without it the string would be just "a".
  // The CR LF pair would show up any text-mode translation, and 0xff any attempt to treat contents
  // as text.
  const std::string binary("a\0b\r\n\xff", 6);
  ASSERT_TRUE(write_file(tmp / "b.bin", binary).ok());
  ASSERT_TRUE(create_dir(tmp / "A").ok());
  ASSERT_TRUE(write_file(tmp / "a.txt", "").ok());
  EXPECT_EQ(read_or_empty(tmp / "b.bin"), binary);
  EXPECT_EQ(read_or_empty(tmp / "a.txt"), "");

  auto info = stat(tmp / "b.bin");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->type, EntryType::File);
  EXPECT_EQ(info->size, 6u);
  EXPECT_FALSE(info->read_only);
  auto dir_info = lstat(tmp / "A");
  ASSERT_TRUE(dir_info.ok());
  EXPECT_EQ(dir_info->type, EntryType::Directory);

  // The entries were made in the order b.bin, A, a.txt, so the order expected below cannot come
  // from creation order.
  auto entries = list_dir(tmp.path());
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 3u);
  // Byte order: upper case before lower case.
  EXPECT_EQ((*entries)[0].name, "A");
  EXPECT_EQ((*entries)[0].type, EntryType::Directory);
  EXPECT_EQ((*entries)[1].name, "a.txt");
  EXPECT_EQ((*entries)[1].type, EntryType::File);
  EXPECT_EQ((*entries)[2].name, "b.bin");

  // Overwriting truncates.
  ASSERT_TRUE(write_file(tmp / "b.bin", "x").ok());
  // Had the old 6 bytes not been cut off, five of them would still follow the "x".
  EXPECT_EQ(read_or_empty(tmp / "b.bin"), "x");

  EXPECT_TRUE(*exists_no_follow(tmp / "A"));
  // Absence is a successful answer of false, not an error, so ok() and the value are checked
  // separately.
  auto missing = exists_no_follow(tmp / "nothing");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);
}

TEST(FsTest, NonAsciiNamesRoundTrip) {
  TempDir tmp;
  // Holds two-, three- and four-byte UTF-8 sequences; the four-byte one needs a surrogate pair in
  // UTF-16. A hex escape runs on through any hex digit, so the character after each sequence must
  // not be one: here '-' and '.' end them.
  const std::string name = "caf\xc3\xa9-\xe2\x82\xac-\xf0\x9f\x98\x80.txt";
  ASSERT_TRUE(write_file(tmp / path_from_utf8(name), "x").ok());
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{name});
  EXPECT_EQ(read_or_empty(tmp / path_from_utf8(name)), "x");
}

TEST(FsTest, ListingNamesThatAreNotUnicodeFailsOrSkipsThem) {
#ifdef _WIN32
  GTEST_SKIP() << "a name that is not valid UTF-16 cannot be made here";
#else
  TempDir tmp;
  ASSERT_TRUE(write_file(tmp / "good.txt", "x").ok());
  ASSERT_TRUE(write_file(tmp / std::string("bad\xff"), "x").ok());
  // With the default policy a single undecodable name fails the whole listing, so a caller never
  // takes a partial list for a complete one. Skip has to be asked for, and drops only the bad
  // name.
  auto refused = list_dir(tmp.path());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, IoKind::InvalidData);
  auto skipped = list_dir(tmp.path(), InvalidNames::Skip);
  ASSERT_TRUE(skipped.ok());
  ASSERT_EQ(skipped->size(), 1u);
  EXPECT_EQ((*skipped)[0].name, "good.txt");
#endif
}

TEST(FsTest, CreateDirAndCreateDirAll) {
  TempDir tmp;
  ASSERT_TRUE(create_dir(tmp / "d").ok());
  // create_dir reports an existing folder as an error, while create_dir_all below accepts one and
  // can be repeated.
  auto again = create_dir(tmp / "d");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, IoKind::AlreadyExists);

  const Path deep = tmp / "x" / "y" / "z";
  ASSERT_TRUE(create_dir_all(deep).ok());
  EXPECT_EQ(stat(deep)->type, EntryType::Directory);
  EXPECT_TRUE(create_dir_all(deep).ok());

  ASSERT_TRUE(write_file(tmp / "file", "").ok());
  // Only an existing folder counts as done: a file at the path itself, or in place of a parent, is
  // still a failure.
  EXPECT_FALSE(create_dir_all(tmp / "file").ok());
  EXPECT_FALSE(create_dir_all(tmp / "file" / "sub").ok());
}

TEST(FsTest, WriteFileReplacingReplacesAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const Path target = tmp / "settings.json";
  ASSERT_TRUE(write_file_replacing(target, "first").ok());
  ASSERT_TRUE(write_file_replacing(target, "second, longer").ok());
  EXPECT_EQ(read_or_empty(target), "second, longer");
  // Lists the whole folder, so a leftover temporary file is caught whatever its name.
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"settings.json"});
}

TEST(FsTest, WriteFileReplacingFailureRemovesItsTemporaryFile) {
  TempDir tmp;
  // A folder cannot be replaced by a file: the final rename fails.
  ASSERT_TRUE(create_dir(tmp / "target").ok());
  // The file inside shows that the failed replacement left the folder's contents alone.
  ASSERT_TRUE(write_file(tmp / "target" / "keep", "k").ok());
  EXPECT_FALSE(write_file_replacing(tmp / "target", "data").ok());
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(read_or_empty(tmp / "target" / "keep"), "k");
  // And in a folder that does not exist nothing is created.
  EXPECT_FALSE(write_file_replacing(tmp / "missing" / "f", "data").ok());
}

TEST(FsTest, CreateFileExclusiveRefusesAnExistingFile) {
  TempDir tmp;
  const Path path = tmp / "lock";
  ASSERT_TRUE(create_file_exclusive(path, "mine").ok());
  auto second = create_file_exclusive(path, "theirs");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind, IoKind::AlreadyExists);
  // The refusal has to carry the code of the system call that made it.
  EXPECT_TRUE(second.error().os_code.has_value());
  // The contents show that the refused second call neither truncated nor wrote the file.
  EXPECT_EQ(read_or_empty(path), "mine");
}

TEST(FsTest, RenameReplacesButRenameNoReplaceRefuses) {
  TempDir tmp;
  ASSERT_TRUE(write_file(tmp / "a", "A").ok());
  ASSERT_TRUE(write_file(tmp / "b", "B").ok());

  // Both names are taken, so the refusal must leave both files as they were; the two reads below
  // check source and target.
  auto refused = rename_no_replace(tmp / "a", tmp / "b");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, IoKind::AlreadyExists);
  EXPECT_EQ(read_or_empty(tmp / "a"), "A");
  EXPECT_EQ(read_or_empty(tmp / "b"), "B");

  // A folder in the way is refused as well.
  ASSERT_TRUE(create_dir(tmp / "d").ok());
  auto onto_dir = rename_no_replace(tmp / "a", tmp / "d");
  ASSERT_FALSE(onto_dir.ok());
  EXPECT_EQ(onto_dir.error().kind, IoKind::AlreadyExists);

  ASSERT_TRUE(rename_no_replace(tmp / "a", tmp / "c").ok());
  EXPECT_EQ(read_or_empty(tmp / "c"), "A");

  // The os:: qualifier turns off argument-dependent lookup, which for filesystem paths could also
  // bring in std::filesystem::rename. The same holds for copy_file further down.
  ASSERT_TRUE(os::rename(tmp / "c", tmp / "b").ok());
  EXPECT_EQ(read_or_empty(tmp / "b"), "A");
  // The extra parentheses are needed because the preprocessor does not treat braces as grouping:
  // the comma in the list would otherwise split the macro's arguments.
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"b", "d"}));

  // Folders move with their contents.
  ASSERT_TRUE(write_file(tmp / "d" / "f", "F").ok());
  ASSERT_TRUE(rename_no_replace(tmp / "d", tmp / "e").ok());
  EXPECT_EQ(read_or_empty(tmp / "e" / "f"), "F");
}

TEST(FsTest, CopyFileReplacesTheTarget) {
  TempDir tmp;
  ASSERT_TRUE(write_file(tmp / "from", "new contents").ok());
  // The target starts with 28 bytes and the source has 12, so a copy that did not shorten the
  // target would leave a tail of old text.
  ASSERT_TRUE(write_file(tmp / "to", "old contents that are longer").ok());
  ASSERT_TRUE(os::copy_file(tmp / "from", tmp / "to").ok());
  EXPECT_EQ(read_or_empty(tmp / "to"), "new contents");
  EXPECT_EQ(read_or_empty(tmp / "from"), "new contents");
  auto missing = os::copy_file(tmp / "none", tmp / "to2");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, IoKind::NotFound);
}

TEST(FsTest, FileReadsWritesAndAppends) {
  TempDir tmp;
  const Path path = tmp / "f";
  {
    // The inner scopes end one File before the next open of the same path, so each step starts
    // from what the previous one left on disk.
    auto file = File::open(path, File::Mode::WriteTruncate);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->write("hello ", 6).ok());
    ASSERT_TRUE(file->flush().ok());
  }
  {
    auto file = File::open(path, File::Mode::Append);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->write("world", 5).ok());
    // 6 bytes from the first open plus 5 appended; a result of 5 would mean that Append had
    // truncated.
    EXPECT_EQ(*file->size(), 11u);
  }
  auto opened = File::open(path, File::Mode::Read);
  ASSERT_TRUE(opened.ok());
  // Moves the File out of its result. The path check and the reads below then show that the
  // moved-to object is fully usable.
  File file = std::move(*opened);
  EXPECT_EQ(file.path(), path);
  std::string all;
  // Smaller than the 11-byte file, so the loop has to join several reads, for example 4, 4 and 3
  // bytes. A count of 0 marks the end of the file; a short count does not.
  char buffer[4];
  for (;;) {
    auto n = file.read(buffer, sizeof buffer);
    ASSERT_TRUE(n.ok());
    if (*n == 0) break;
    all.append(buffer, *n);
  }
  EXPECT_EQ(all, "hello world");

  char five[5];
  // The loop above has left the file at its end, so this succeeds only if read_at goes by its own
  // offset: bytes 6 to 10 are "world".
  ASSERT_TRUE(file.read_at(6, five, 5).ok());
  EXPECT_EQ(std::string(five, 5), "world");
  // From offset 8 only 3 of the 5 bytes exist. read_at gives all the bytes asked for or an error,
  // unlike read, which may return fewer.
  auto past_end = file.read_at(8, five, 5);
  ASSERT_FALSE(past_end.ok());
  EXPECT_EQ(past_end.error().kind, IoKind::InvalidData);

  auto missing = File::open(tmp / "missing", File::Mode::Read);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, IoKind::NotFound);
}

TEST(FsTest, MissingPathsAreNotFoundWithTheSystemCode) {
  TempDir tmp;
  // One path lacks only its last part, the other its parent folders too. Windows has separate
  // codes for the two cases, and both must come out as NotFound.
  for (const Path& path : {tmp / "missing", tmp / "no" / "such" / "file"}) {
    auto data = read_file(path);
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.error().kind, IoKind::NotFound) << path.string();
    ASSERT_TRUE(data.error().os_code.has_value());
#ifdef _WIN32
    // os_code is a bare number, and this flag tells whether it is a Windows code.
    EXPECT_TRUE(data.error().windows_code);
#else
    EXPECT_FALSE(data.error().windows_code);
#endif
    EXPECT_FALSE(data.error().message.empty());
    EXPECT_FALSE(is_lock_violation(data.error()));
    // For code 2 the suffix is " (os error 2)".
    const std::string suffix = " (os error " + std::to_string(*data.error().os_code) + ")";
    const std::string text = io_error_text(data.error());
    // Requires some text before the suffix, and keeps the subtraction on the next line from
    // wrapping round below zero.
    ASSERT_GT(text.size(), suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
  }
  // The braced list is built before the loop starts, so all six calls have run by the first check.
  // A failure here does not tell which call it was.
  for (auto status : {stat(tmp / "missing").ok(), lstat(tmp / "missing").ok(),
                      list_dir(tmp / "missing").ok(), remove_file(tmp / "missing").ok(),
                      remove_dir(tmp / "missing").ok(), remove_tree(tmp / "missing").ok()}) {
    EXPECT_FALSE(status);
  }
  EXPECT_EQ(remove_tree(tmp / "missing").error().kind, IoKind::NotFound);
  EXPECT_EQ(list_dir(tmp / "missing").error().kind, IoKind::NotFound);
}

// A whole-file read takes only a regular file: a FIFO (which would wait for
// a writer), a device (which may never end) or a link to either fails at
// once, before anything is read; a folder fails as the system says.
TEST(FsTest, ReadFileReadsOnlyRegularFiles) {
  TempDir tmp;
  ASSERT_TRUE(write_file(tmp / "plain", "text").ok());
  ASSERT_TRUE(create_dir(tmp / "folder").ok());
  struct Case {
    Path path;
    std::string error;
  };
  std::vector<Case> cases;
#ifdef _WIN32
  // Opening this device succeeds, so the refusal must come from the check of the handle's type
  // after the open.
  cases.push_back({Path(L"\\\\.\\NUL"), "not a regular file"});
#else
  ASSERT_TRUE(create_fifo(tmp / "fifo").ok());
  // A link to the FIFO must be judged by its target, not by being a link.
  ASSERT_TRUE(create_symlink(tmp / "fifo", tmp / "to-fifo", false).ok());
  cases.push_back({tmp / "fifo", "not a regular file"});
  cases.push_back({tmp / "to-fifo", "not a regular file"});
  cases.push_back({"/dev/zero", "not a regular file"});
  cases.push_back({"/dev/null", "not a regular file"});
  // This error comes from the system and so ends in its code; the "not a regular file" cases carry
  // none.
  cases.push_back({tmp / "folder", "Is a directory (os error 21)"});
#endif
  for (const Case& c : cases) {
    auto data = read_file(c.path);
    ASSERT_FALSE(data.ok()) << c.path.string();
    EXPECT_EQ(io_error_text(data.error()), c.error) << c.path.string();
    // An open file for reading in blocks (hashing, archives) is held to it too.
    for (File::Mode mode : {File::Mode::Read, File::Mode::ReadDenyWrite}) {
      auto opened = File::open(c.path, mode);
      ASSERT_FALSE(opened.ok()) << c.path.string();
      EXPECT_EQ(io_error_text(opened.error()), c.error) << c.path.string();
    }
  }
  // Shows that the restriction still lets an ordinary file through.
  EXPECT_EQ(read_or_empty(tmp / "plain"), "text");
}

// A folder deep under a library path resolves like a short one, and comes
// back in the everyday form: never the extended-length form the calls get.
TEST(FsTest, CanonicalResolvesPastTheClassicPathLimit) {
  TempDir tmp;
  // The temporary folder may itself lie behind a link, so expected paths are built on its resolved
  // form and not on tmp.path().
  auto base = canonical_path(tmp.path());
  ASSERT_TRUE(base.ok()) << io_error_text(base.error());
  // Grows in 40-character parts, since a single name is limited in length too. With a base of 20
  // characters, 6 parts give 266 and 7 give 307, which ends the loop, well past the classic
  // Windows limit of 260.
  Path relative;
  while ((*base / relative).native().size() < 300) relative /= std::string(40, 'd');
  ASSERT_TRUE(create_dir_all(tmp / relative).ok());

  // The second spelling goes through "." and "..", so it must resolve to the parent of the deepest
  // folder.
  for (const Path& given : {tmp / relative, tmp / relative / "." / ".."}) {
    auto resolved = canonical_path(given);
    ASSERT_TRUE(resolved.ok()) << io_error_text(resolved.error());
    const Path expected =
        given == tmp / relative ? *base / relative : (*base / relative).parent_path();
    EXPECT_EQ(*resolved, expected);
    EXPECT_NE(path_to_utf8(*resolved).substr(0, 4), "\\\\?\\");
  }
  ASSERT_TRUE(create_dir(tmp / "target").ok());
  // Without the right to make links only this part is passed over; the checks around it still run.
  if (create_symlink(tmp / "target", tmp / "link", true).ok()) {
    auto through_link = canonical_path(tmp / "link");
    ASSERT_TRUE(through_link.ok()) << io_error_text(through_link.error());
    EXPECT_EQ(*through_link, *base / "target");
  }
  // The last part must exist: the path is resolved on disk, not just tidied as text.
  auto missing = canonical_path(tmp / relative / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, IoKind::NotFound);
}

TEST(FsTest, RemoveTreeRemovesReadOnlyEntries) {
  TempDir tmp;
  const Path tree = tmp / "tree";
  ASSERT_TRUE(create_dir_all(tree / "sub" / "deeper").ok());
  ASSERT_TRUE(write_file(tree / "ro.txt", "r").ok());
  ASSERT_TRUE(write_file(tree / "sub" / "deeper" / "ro2.txt", "r").ok());
  make_read_only(tree / "ro.txt");
  make_read_only(tree / "sub" / "deeper" / "ro2.txt");
  // On POSIX systems, deleting an entry needs write permission on its folder, not on the file.
  // remove_tree therefore has to make this folder writable before it can remove ro2.txt.
  make_read_only(tree / "sub" / "deeper");
  EXPECT_TRUE(stat(tree / "ro.txt")->read_only);
#ifdef _WIN32
  // Windows refuses to delete a read-only file as it is.
  auto plain = remove_file(tree / "ro.txt");
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().kind, IoKind::PermissionDenied);
#endif

  auto removed = remove_tree(tree);
  ASSERT_TRUE(removed.ok()) << io_error_text(removed.error());
  EXPECT_FALSE(*exists_no_follow(tree));
}

TEST(FsTest, RemoveTreeOnAFileRemovesIt) {
  TempDir tmp;
  ASSERT_TRUE(write_file(tmp / "f", "x").ok());
  ASSERT_TRUE(remove_tree(tmp / "f").ok());
  // The containing folder must still be there and list as empty.
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

// A tree holding links to an outside folder and file; removing the tree
// must remove the links only.
class LinkTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on the layout
  // being complete.
  void SetUp() override {
    ASSERT_TRUE(create_dir_all(outside_ / "inner").ok());
    ASSERT_TRUE(write_file(outside_ / "keep.txt", "keep").ok());
    ASSERT_TRUE(write_file(outside_ / "inner" / "keep2.txt", "keep2").ok());
    ASSERT_TRUE(create_dir_all(tree_ / "sub").ok());
    ASSERT_TRUE(write_file(tree_ / "sub" / "own.txt", "own").ok());
  }

  // The ASSERT inside returns only from this helper, not from the test that called it, so the
  // tests call it as their last step.
  void ExpectOutsideIntactAndTreeGone() {
    EXPECT_EQ(read_or_empty(outside_ / "keep.txt"), "keep");
    EXPECT_EQ(read_or_empty(outside_ / "inner" / "keep2.txt"), "keep2");
    auto exists = exists_no_follow(tree_);
    ASSERT_TRUE(exists.ok());
    EXPECT_FALSE(*exists);
  }

  // Must stay declared before the two paths, as members are initialised in declaration order and
  // both are built from it. The outside folder is a sibling of the tree, so removing the tree can
  // reach it only through a link.
  TempDir tmp_;
  Path outside_ = tmp_ / "outside";
  Path tree_ = tmp_ / "tree";
};

TEST_F(LinkTest, DirectorySymlinkIsRemovedNotFollowed) {
  const Path link = tree_ / "sub" / "link";
  auto made = create_symlink(outside_, link, true);
  if (!made.ok())
    GTEST_SKIP() << "cannot create a folder symlink here: " << io_error_text(made.error());

  // The same path gives two answers: lstat describes the link, stat the folder it points to.
  auto link_info = lstat(link);
  ASSERT_TRUE(link_info.ok());
  EXPECT_EQ(link_info->type, EntryType::Link);
  auto target_info = stat(link);
  ASSERT_TRUE(target_info.ok());
  EXPECT_EQ(target_info->type, EntryType::Directory);
  // same_entity compares what the paths lead to, so the link and its target count as one.
  EXPECT_TRUE(*same_entity(link, outside_));
  EXPECT_FALSE(*same_entity(link, tree_));
  auto entries = list_dir(tree_ / "sub");
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "link");
  EXPECT_EQ((*entries)[0].type, EntryType::Link);

  // The tree's own read-only file beside the link, to take both paths.
  make_read_only(tree_ / "sub" / "own.txt");
  auto removed = remove_tree(tree_);
  ASSERT_TRUE(removed.ok()) << io_error_text(removed.error());
  ExpectOutsideIntactAndTreeGone();
}

TEST_F(LinkTest, FileSymlinkAndDanglingLinkAreRemovedNotFollowed) {
  auto made = create_symlink(outside_ / "keep.txt", tree_ / "file-link", false);
  if (!made.ok())
    GTEST_SKIP() << "cannot create a file symlink here: " << io_error_text(made.error());
  // The link is made although its target is absent. This is an ASSERT and not a skip, since the
  // link above has already shown that links work here.
  ASSERT_TRUE(create_symlink(tmp_ / "nowhere", tree_ / "dangling", false).ok());
  EXPECT_EQ(lstat(tree_ / "file-link")->type, EntryType::Link);
  EXPECT_EQ(read_or_empty(tree_ / "file-link"), "keep");
  // The dangling link exists as an entry, yet stat, which follows it, finds nothing. A removal
  // that decided by stat would miss it and leave the tree behind.
  EXPECT_TRUE(*exists_no_follow(tree_ / "dangling"));
  EXPECT_EQ(stat(tree_ / "dangling").error().kind, IoKind::NotFound);

  ASSERT_TRUE(remove_tree(tree_).ok());
  ExpectOutsideIntactAndTreeGone();
}

TEST_F(LinkTest, RemoveTreeOnALinkItselfRemovesOnlyTheLink) {
  const Path link = tmp_ / "top-link";
  auto made = create_symlink(outside_, link, true);
  if (!made.ok())
    GTEST_SKIP() << "cannot create a folder symlink here: " << io_error_text(made.error());
  // Here the link is the starting path, not an entry met on the way down, so the check for links
  // has to cover the root as well.
  ASSERT_TRUE(remove_tree(link).ok());
  EXPECT_FALSE(*exists_no_follow(link));
  EXPECT_EQ(read_or_empty(outside_ / "keep.txt"), "keep");
}

TEST_F(LinkTest, RemoveFileOnAFolderLinkRemovesTheLink) {
  const Path link = tmp_ / "link";
  auto made = create_symlink(outside_, link, true);
  if (!made.ok())
    GTEST_SKIP() << "cannot create a folder symlink here: " << io_error_text(made.error());
  // Windows removes a folder link with the call for folders, not the one for files, so remove_file
  // has to tell the two apart.
  ASSERT_TRUE(remove_file(link).ok());
  EXPECT_FALSE(*exists_no_follow(link));
  EXPECT_EQ(read_or_empty(outside_ / "inner" / "keep2.txt"), "keep2");
}

#ifdef _WIN32
TEST_F(LinkTest, JunctionIsALinkAndIsRemovedNotFollowed) {
  const Path link = tree_ / "sub" / "junction";
  auto made = create_junction(outside_, link);
  if (!made.ok()) GTEST_SKIP() << "cannot create a junction here: " << io_error_text(made.error());
  EXPECT_EQ(lstat(link)->type, EntryType::Link);
  EXPECT_EQ(stat(link)->type, EntryType::Directory);
  EXPECT_EQ(read_or_empty(link / "keep.txt"), "keep");
  auto entries = list_dir(tree_ / "sub");
  ASSERT_TRUE(entries.ok());
  // Guards the [0] below. The junction comes first because "junction" sorts before "own.txt".
  ASSERT_FALSE(entries->empty());
  EXPECT_EQ((*entries)[0].name, "junction");
  EXPECT_EQ((*entries)[0].type, EntryType::Link);
  auto removed = remove_tree(tree_);
  ASSERT_TRUE(removed.ok()) << io_error_text(removed.error());
  ExpectOutsideIntactAndTreeGone();
}
#endif

TEST(FsFaultTest, FailsTheNthRenameAndNothingElse) {
  TempDir tmp;
  ASSERT_TRUE(write_file(tmp / "a", "A").ok());
  ASSERT_TRUE(write_file(tmp / "b", "B").ok());
  ASSERT_TRUE(write_file(tmp / "c", "C").ok());
  // Fails only the second rename: the first and third go through. The hook stays active to the end
  // of the test, also for the helper calls, which are not renames.
  FailNth hook(FsOp::Rename, 2, make_io_error(IoKind::PermissionDenied, "injected"));

  EXPECT_TRUE(os::rename(tmp / "a", tmp / "a2").ok());
  // Other operations are neither failed nor counted.
  EXPECT_TRUE(write_file(tmp / "d", "D").ok());
  EXPECT_TRUE(stat(tmp / "d").ok());
  EXPECT_EQ(hook.calls(), 1);

  // rename_no_replace counts as the same operation as rename, which makes this the second one.
  auto failed = rename_no_replace(tmp / "b", tmp / "b2");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, IoKind::PermissionDenied);
  EXPECT_EQ(failed.error().message, "injected");
  EXPECT_EQ(read_or_empty(tmp / "b"), "B");  // the real call was not made
  // Of the two paths of a rename, the hook reports the source.
  EXPECT_EQ(hook.failed_path(), std::optional<Path>(tmp / "b"));

  EXPECT_TRUE(os::rename(tmp / "c", tmp / "c2").ok());
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"a2", "b", "c2", "d"}));
}

TEST(FsFaultTest, RemoveTreeAsksTheHookForEachEntry) {
  TempDir tmp;
  const Path tree = tmp / "tree";
  ASSERT_TRUE(create_dir_all(tree / "sub").ok());
  ASSERT_TRUE(write_file(tree / "sub" / "one", "1").ok());
  ASSERT_TRUE(write_file(tree / "two", "2").ok());
  {
    // Entries go in name order: "sub" (and "one" inside it) before "two".
    FailNth hook(FsOp::RemoveFile, 1, make_io_error(IoKind::Other, "injected"));
    // The first file removal is refused before anything has been deleted, so both files can still
    // be read.
    auto removed = remove_tree(tree);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().message, "injected");
    EXPECT_EQ(hook.failed_path(), std::optional<Path>(tree / "sub" / "one"));
    EXPECT_EQ(read_or_empty(tree / "sub" / "one"), "1");
    EXPECT_EQ(read_or_empty(tree / "two"), "2");
  }
  {
    // With only folder removals failing, "one" is now really deleted; the error then stops the
    // walk before it gets to "two".
    FailNth hook(FsOp::RemoveDir, 1, make_io_error(IoKind::Other, "injected"));
    ASSERT_FALSE(remove_tree(tree).ok());
    // The first folder removed is the innermost one, once it is empty.
    EXPECT_EQ(hook.failed_path(), std::optional<Path>(tree / "sub"));
    EXPECT_EQ(names_in(tree / "sub"), std::vector<std::string>{});
    EXPECT_EQ(read_or_empty(tree / "two"), "2");
  }
  // The hook went out of scope with its block. This also shows that a removal that stopped halfway
  // can be run again to finish.
  ASSERT_TRUE(remove_tree(tree).ok());
  EXPECT_FALSE(*exists_no_follow(tree));
}

TEST(FsFaultTest, EachCallReportsItsOperation) {
  TempDir tmp;
  ASSERT_TRUE(write_file(tmp / "f", "x").ok());
  // Returning nullopt lets the real call go ahead, so this hook only watches. The "+to" mark shows
  // that a second path was passed.
  struct Recorder : FaultHook {
    std::vector<std::string> seen;
    std::optional<IoError> before(FsOp op, const Path&, const Path& to) override {
      seen.push_back(std::string(fs_op_name(op)) + (to.empty() ? "" : "+to"));
      return std::nullopt;
    }
  } recorder;
  // The recorder is a local object, so nothing may leave the test before the hook is restored; an
  // ASSERT among these calls could leave a dangling pointer installed.
  FaultHook* previous = set_fault_hook(&recorder);
  (void)stat(tmp / "f");
  (void)read_file(tmp / "f");
  (void)write_file_replacing(tmp / "g", "y");
  (void)os::copy_file(tmp / "f", tmp / "h");
  (void)list_dir(tmp.path());
  (void)create_dir_all(tmp / "d");
  (void)File::open(tmp / "f", File::Mode::Read);
  // Restores the earlier hook, and checks that the recorder was still the installed one.
  EXPECT_EQ(set_fault_hook(previous), &recorder);
  // Seven calls give eight entries: write_file_replacing reports both its write and its rename,
  // the others one operation each. The file written at the start is absent because the recorder
  // was not yet installed.
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"Stat", "ReadFile", "WriteFile", "Rename+to",
                                                     "Copy+to", "ListDir", "CreateDir", "Open"}));
}

}  // namespace
}  // namespace vq::os
