#include "os/win32_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/fs.h"
#include "tests/support/temp_dir.h"

namespace vq::os {
namespace {

TEST(Win32PathTest, OnlyLongPathsTakeTheExtendedForm) {
  const std::wstring deep = std::wstring(L"\\") + std::wstring(120, L'a') + L"\\" +
                            std::wstring(120, L'b') + L"\\" + std::wstring(40, L'c');
  struct Case {
    std::wstring given;
    std::wstring passed;
  };
  const Case cases[] = {
      {L"C:\\Games\\Velquarra\\mods.txt", L"C:\\Games\\Velquarra\\mods.txt"},
      {L"C:" + deep, L"\\\\?\\C:" + deep},
      // The extended form is taken literally: separators and dots are
      // normalized before it is formed.
      {L"C:/x/../y" + std::wstring(L"/") + deep.substr(1), L"\\\\?\\C:\\y" + deep},
      {L"\\\\server\\share" + deep, L"\\\\?\\UNC\\server\\share" + deep},
      {L"\\\\?\\C:" + deep, L"\\\\?\\C:" + deep},
      {L"\\\\?\\C:\\short", L"\\\\?\\C:\\short"},
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win32_path(Path(c.given)).str(), c.passed) << Path(c.given).string();
  }
  // A relative path counts with the current folder in front of it.
  const std::wstring relative = std::wstring(150, L'r') + L"\\" + std::wstring(150, L's');
  const std::wstring passed = win32_path(Path(relative)).str();
  EXPECT_EQ(passed.rfind(L"\\\\?\\", 0), 0u);
  EXPECT_EQ(passed.substr(passed.size() - relative.size()), relative);
}

// Files and folders far below the limit are made, written, read, listed,
// renamed and removed, while every path is reported as it was given.
TEST(Win32PathTest, TheFileCallsWorkBeyondTheClassicLimit) {
  testing::TempDir dir;
  Path deep = dir.path();
  while (deep.native().size() < 320) deep /= std::wstring(50, L'd');
  ASSERT_TRUE(create_dir_all(deep).ok());
  const Path file = deep / L"mods.txt";
  ASSERT_TRUE(write_file_replacing(file, "A : 1\n").ok());
  EXPECT_EQ(*read_file(file), "A : 1\n");
  auto info = os::stat(file);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->size, 6u);
  ASSERT_TRUE(os::rename(file, deep / L"moved.txt").ok());
  auto listed = list_dir(deep);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "moved.txt");
  auto missing = read_file(file);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, IoKind::NotFound);
  ASSERT_TRUE(remove_tree(dir.path() / std::wstring(50, L'd')).ok());
}

}  // namespace
}  // namespace vq::os
