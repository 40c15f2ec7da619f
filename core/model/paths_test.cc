/*
 * Exercises the path rules with tables of accepted and refused texts, and the digest functions
 * with small files on disk. A refusal must carry the complete input text, not only the bad part.
 * The digest tests use a fixture that creates a temporary directory before each test and removes
 * it afterwards.
 */
#include "core/model/paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "os/sha256.h"
#include "os/utf.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

// Takes both Status and Result types. True only for an UnsafePackagePath error that carries
// exactly this text; a success or another error kind gives false.
template <class R>
bool unsafe_with_text(const R& status, std::string_view text) {
  if (status.ok()) return false;
  const ManagerError& error = status.error();
  const auto* e = error.as<err::UnsafePackagePath>();
  return e != nullptr && e->path == text;
}

TEST(SafeRelativePath, Accepted) {
  // Many of these sit just beside a refused form: com10 has two digits, nula.txt and NULL.txt are
  // longer than nul, a..b is not a .. component, and a leading space is accepted where a trailing
  // one is not.
  for (const char* text : {"a",           "Scripts/main.lua",
                           "a\\b/c",      "a//b///",
                           "a/./b/.",     "...hidden",
                           "a/.hidden",   "1.0.0/x-y_z",
                           " a",          "a/ b",
                           "a b/c",       "a..b",
                           "null",        "com",
                           "com10",       "lpt",
                           "console",     "auxiliary",
                           "nula.txt",    "conin",
                           "a/b/NULL.txt"}) {
    EXPECT_TRUE(validate_safe_relative_path(text).ok()) << text;
  }
}

TEST(SafeRelativePath, RejectedWithWholeText) {
  // The last blank text is U+3000, the ideographic space, in UTF-8. The text a/../b would stay
  // inside the base but is refused like any other .. component.
  for (const char* text : {
           "",     "   ",       "\t\n",           "\xE3\x80\x80",                 // blank
           "/a",   "\\a",       "//server/share", "\\\\?\\C:\\x", "\\\\.\\pipe",  // rooted
           "C:",   "c:x",       "Z:\\a",          "C:/a",                         // drives
           ".",    "./a",       ".\\a",           "..",           "../a",        "a/../b",
           "a/..", "a\\..\\..",  // dot components
           "a:b",  "a/b*c",     "a\tb",           "caf\xC3\xA9",  "a/b?",        "a|b",
           "a\"b", "a<b",  // characters
       }) {
    EXPECT_TRUE(unsafe_with_text(validate_safe_relative_path(text), text)) << text;
  }
}

// Names that Windows would alter or turn into a device are refused on every
// build, so a package behaves the same wherever it is checked.
TEST(SafeRelativePath, RejectsNamesWindowsWouldAlter) {
  // The name ... has only allowed characters but ends in a dot, and a component made of spaces
  // ends in a space. Middle components count too, as in dir /x.
  for (const char* text :
       {"nul", "NUL", "a/Con/b", "aux.tar.gz", "prn", "com0", "COM9.log", "lpt1", "Lpt9.txt",
        "nul .txt", "x.", "a/b./c", "...", "a/b ", "a/   ", "dir /x", "1.0."}) {
    EXPECT_TRUE(unsafe_with_text(validate_safe_relative_path(text), text)) << text;
  }
}

TEST(WindowsReservedName, Table) {
  for (const char* name :
       {"CON", "con", "PRN", "AUX", "NUL", "nUl.txt", "COM0", "com5.x.y", "LPT0", "lpt9", "CONIN$",
        "conout$", "conout$.txt", "nul  .txt", "COM\xC2\xB9", "lpt\xC2\xB3.txt"}) {
    EXPECT_TRUE(is_windows_reserved_name(name)) << name;
  }
  // Near misses: .nul has nothing before its first dot, a leading space is not trimmed as a
  // trailing one is, and C2 B4 is an accent, not a superscript digit.
  for (const char* name : {"", "CONX", "NULL", "COM", "COM10", "LPT", "LPTA", "CONIN", ".nul",
                           "a.nul", "xcon", " nul", "COM\xC2\xB4"}) {
    EXPECT_FALSE(is_windows_reserved_name(name)) << name;
  }
}

TEST(JoinSafeRelativePath, AppendsEachComponentOnce) {
  const fs::path base = fs::path("game") / "Mods";
  auto joined = join_safe_relative_path(base, "a\\b/c");
  ASSERT_TRUE(joined.ok());
  EXPECT_EQ(*joined, base / "a" / "b" / "c");
  // Path equality compares element by element and misses a doubled separator, so the native text
  // is compared as well.
  EXPECT_EQ(joined->native(), (base / "a" / "b" / "c").native());

  auto dots = join_safe_relative_path(base, "x/./y/.//");
  ASSERT_TRUE(dots.ok());
  EXPECT_EQ(dots->native(), (base / "x" / "y").native());

  // No separator may be put in front, or the result would be rooted.
  auto empty_base = join_safe_relative_path(fs::path(), "x/y");
  ASSERT_TRUE(empty_base.ok());
  EXPECT_EQ(empty_base->native(), (fs::path("x") / "y").native());

  // A base that ends in a separator does not get a second one.
  fs::path slash_base = base;
  slash_base += fs::path::preferred_separator;
  auto slash = join_safe_relative_path(slash_base, "z");
  ASSERT_TRUE(slash.ok());
  EXPECT_EQ(slash->native(), (base / "z").native());

  auto count = std::distance(joined->begin(), joined->end());
  EXPECT_EQ(count, 5);
}

// Whatever the base, each component follows a separator: a bare drive is
// joined at its root, never relative to the drive's current folder.
TEST(JoinSafeRelativePath, EveryComponentFollowsASeparator) {
  struct Case {
    const char* base;
    const char* joined;
  };
#ifdef _WIN32
  // Separators already in the base keep their form; only the added ones are backslashes. C: with
  // and without its backslash must lead to the same place.
  const Case cases[] = {
      {"C:", "C:\\Quendrix\\Win64"},
      {"c:", "c:\\Quendrix\\Win64"},
      {"C:\\", "C:\\Quendrix\\Win64"},
      {"C:/", "C:/Quendrix\\Win64"},
      {"C:/Games", "C:/Games\\Quendrix\\Win64"},
      {"\\\\srv\\share", "\\\\srv\\share\\Quendrix\\Win64"},
      {"game", "game\\Quendrix\\Win64"},
  };
#else
  // Here C: is an ordinary name, and the backslash that ends the third base belongs to the name,
  // so a slash still follows it.
  const Case cases[] = {
      {"C:", "C:/Quendrix/Win64"},
      {"/", "/Quendrix/Win64"},
      {"game\\", "game\\/Quendrix/Win64"},
      {"/srv/game/", "/srv/game/Quendrix/Win64"},
  };
#endif
  for (const Case& c : cases) {
    auto joined = join_safe_relative_path(os::path_from_utf8(c.base), "Quendrix/Win64");
    ASSERT_TRUE(joined.ok()) << c.base;
    EXPECT_EQ(os::path_to_utf8(*joined), c.joined) << c.base;
  }
}

TEST(JoinSafeRelativePath, RefusesWhatWouldEscapeOrReplaceTheBase) {
  const fs::path base("base");
  // The path operator would let /etc/passwd replace the base altogether; the join has to fail
  // instead, with the text unchanged in the error.
  for (const char* text : {"../x", "/etc/passwd", "C:\\Windows", "c:rel", "\\\\srv\\share\\x",
                           "a/../../x", "./x", "nul", "x."}) {
    const auto joined = join_safe_relative_path(base, text);
    ASSERT_FALSE(joined.ok()) << text;
    const auto* e = joined.error().as<err::UnsafePackagePath>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->path, text);
  }
}

TEST(PlainFileName, Table) {
  // Looser than the relative path rule: a single dot, non-ASCII letters, an asterisk and a
  // trailing space are accepted.
  for (const char* name : {"velquarra.framework", "1.2.3", ".", ".hidden", "a.b.c", " spaced ",
                           "caf\xC3\xA9", "a*b"}) {
    auto result = validate_plain_file_name(name);
    ASSERT_TRUE(result.ok()) << name;
    EXPECT_EQ(*result, name);
  }
  for (const char* name : {"", "  ", "\t", "a/b", "a\\b", "c:", "..", "a..b", "...", "x.."}) {
    EXPECT_TRUE(unsafe_with_text(validate_plain_file_name(name), name)) << name;
  }
}

class FileHashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("vq-paths-test-" + std::to_string(stamp));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path write(const std::string& name, const std::string& data) {
    const fs::path path = dir_ / name;
    // Binary mode keeps line feeds as given. The stream closes on return, so the data is written
    // out before the caller hashes the file.
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
  }
  static std::string pattern(size_t size) {
    std::string data(size, '\0');
    // The i / 7 term keeps read blocks from being alike: i * 131 alone repeats every 256 bytes,
    // which divides 65536. With it, byte 0 is 0 but byte 65536 is 146 (9362 & 0xff), so a block
    // hashed twice or out of order would change the digest.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return data;
  }
  fs::path dir_;
};

TEST_F(FileHashTest, KnownDigests) {
  EXPECT_EQ(*sha256_file_hex(write("empty", "")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*sha256_file_hex(write("abc", "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(FileHashTest, BlockBoundariesMatchWholeBufferDigest) {
  // One byte below, exactly at and one above the 65536-byte read buffer, then three full buffers
  // and 11 bytes.
  for (size_t size : {size_t{65535}, size_t{65536}, size_t{65537}, size_t{3 * 65536 + 11}}) {
    const std::string data = pattern(size);
    const std::string expected = os::hex_lower(os::sha256_bytes(data.data(), data.size()));
    auto got = sha256_file_hex(write("f" + std::to_string(size), data));
    ASSERT_TRUE(got.ok()) << size;
    EXPECT_EQ(*got, expected) << size;
  }
}

TEST_F(FileHashTest, MissingFileIsIoWithPath) {
  const fs::path missing = dir_ / "missing.zip";
  auto got = sha256_file_hex(missing);
  ASSERT_FALSE(got.ok());
  const auto* e = got.error().as<err::Io>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->path, missing);
  EXPECT_EQ(e->source.kind, os::IoKind::NotFound);
}

TEST_F(FileHashTest, VerifyIgnoresCaseAndReturnsLowerCase) {
  const fs::path file = write("abc", "abc");
  const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto got = verify_file_sha256(file, upper);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, lower);
}

TEST_F(FileHashTest, VerifyChecksSyntaxBeforeTouchingTheFile) {
  const fs::path missing = dir_ / "missing.zip";
  // The file does not exist, so an Io error here would mean it was opened before the digest text
  // was checked.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a')}) {
    auto got = verify_file_sha256(missing, bad);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(format_manager_error(got.error()), "invalid sha256: " + bad);
    EXPECT_TRUE(got.error().is<err::InvalidCatalog>());
  }
  auto io = verify_file_sha256(missing, std::string(64, 'a'));
  ASSERT_FALSE(io.ok());
  EXPECT_TRUE(io.error().is<err::Io>());
}

TEST_F(FileHashTest, MismatchKeepsTheCallersCase) {
  const fs::path file = write("abc", "abc");
  // Valid as hex, so it gets past the syntax check and fails on comparison. The error must keep
  // these capitals, while the computed digest is lower case.
  const std::string expected(64, 'A');
  auto got = verify_file_sha256(file, expected);
  ASSERT_FALSE(got.ok());
  const auto* e = got.error().as<err::HashMismatch>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->path, file);
  EXPECT_EQ(e->expected, expected);
  EXPECT_EQ(e->actual, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vq
