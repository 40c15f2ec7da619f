/*
 * Checks environment_block_with by building a block from a list of texts, passing it through the
 * function and splitting the result back into a list. The two helpers undo each other, so the
 * expectations can be read as plain lists, while the closing nulls are checked on the raw string.
 */
#include "os/environment_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq::os {
namespace {

// A block's entries, each without its null.
std::vector<std::wstring> entries(const std::wstring& block) {
  std::vector<std::wstring> out;
  // An empty text marks the end: in "A=1", null, "B=2", null, null the starts are 0 and 4, and the
  // null at 8 stops the loop.
  for (size_t start = 0; start < block.size() && block[start] != L'\0';) {
    const size_t end = block.find(L'\0', start);
    out.push_back(block.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::wstring block_of(const std::vector<std::wstring>& texts) {
  std::wstring block;
  // Adding the null as a character appends it; as a string literal it would count as empty text
  // and add nothing.
  for (const std::wstring& text : texts) block += text + L'\0';
  return block + L'\0';
}

TEST(EnvironmentBlockWinTest, VariablesReplaceAnyCaseAndGoToTheirPlace) {
  const std::wstring current =
      block_of({L"=C:=C:\\Games", L"ALLUSERSPROFILE=C:\\ProgramData", L"Path=C:\\Windows",
                L"vqmodmanager_exe=stale", L"windir=C:\\Windows", L"_LAST=1"});
  auto block = environment_block_with(
      current.c_str(), {{"VQMODMANAGER_EXE", Path(L"C:\\Game Tools\\vqmodmanager.exe")},
                        {"VQMODMANAGER_PACKAGE_DIR", Path(L"C:\\Game Tools")},
                        {"AA_NEW", Path(L"\x00e9t\x00e9")}});
  ASSERT_TRUE(block.ok());
  // Names compare in upper case, so "_" (0x5F) sorts after "W" (0x57) and _LAST stays behind
  // windir.
  EXPECT_EQ(entries(*block),
            (std::vector<std::wstring>{
                L"=C:=C:\\Games", L"AA_NEW=\x00e9t\x00e9", L"ALLUSERSPROFILE=C:\\ProgramData",
                L"Path=C:\\Windows", L"VQMODMANAGER_EXE=C:\\Game Tools\\vqmodmanager.exe",
                L"VQMODMANAGER_PACKAGE_DIR=C:\\Game Tools", L"windir=C:\\Windows", L"_LAST=1"}));
  // Every entry ends in a null and one more closes the block.
  ASSERT_GE(block->size(), 2u);
  EXPECT_EQ(block->substr(block->size() - 2), std::wstring(2, L'\0'));
}

TEST(EnvironmentBlockWinTest, EdgeBlocks) {
  // Sorted by name, not by the whole entry: "A=2" comes before "A1=1".
  const std::wstring current = block_of({L"A1=1", L"B=3"});
  auto sorted = environment_block_with(current.c_str(), {{"a", Path(L"2")}});
  ASSERT_TRUE(sorted.ok());
  EXPECT_EQ(entries(*sorted), (std::vector<std::wstring>{L"a=2", L"A1=1", L"B=3"}));

  // Spelled out because block_of with no texts gives a single null, while an empty block has two.
  const std::wstring empty(2, L'\0');
  auto unchanged = environment_block_with(empty.c_str(), {});
  ASSERT_TRUE(unchanged.ok());
  EXPECT_EQ(*unchanged, empty);

  // The byte 0xFF cannot occur in UTF-8, so the name fails to convert.
  auto bad = environment_block_with(empty.c_str(), {{"\xff", Path(L"x")}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, IoKind::InvalidData);
}

}  // namespace
}  // namespace vq::os
