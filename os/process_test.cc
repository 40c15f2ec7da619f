/*
 * Checks the process functions against the live system. Values that vary by machine are tested by
 * relation, such as order, being absolute or what stat reports, rather than by fixed text. The
 * case that needs known contents changes a variable through set_variable and reads it back.
 */
#include "os/process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>

namespace vq::os {
namespace {

TEST(ProcessTest, ClocksAndIds) {
  EXPECT_NE(process_id(), 0u);
  const int64_t seconds = unix_time_seconds();
  const int64_t nanos = unix_time_nanos();
  EXPECT_GT(seconds, 1600000000);  // after September 2020
  // The clock is read twice, so a second may turn over in between: 100 from the first reading and
  // 101 from the second must still pass.
  EXPECT_LE(seconds - 1, nanos / 1000000000);
  EXPECT_GE(seconds + 1, nanos / 1000000000);
  const uint64_t a = monotonic_nanos();
  const uint64_t b = monotonic_nanos();
  // Equal readings are allowed, since both calls may fall within one clock step.
  EXPECT_LE(a, b);
}

TEST(ProcessTest, EnvironmentAndPaths) {
  EXPECT_TRUE(env_var("PATH").has_value());
  EXPECT_FALSE(env_var("VQ_SURELY_NOT_SET_0123456789").has_value());

  auto exe = current_executable_path();
  ASSERT_TRUE(exe.ok()) << io_error_text(exe.error());
  EXPECT_TRUE(exe->is_absolute());
  auto exe_info = stat(*exe);
  ASSERT_TRUE(exe_info.ok()) << exe->string();
  EXPECT_EQ(exe_info->type, EntryType::File);

  auto tmp = stat(temp_dir());
  ASSERT_TRUE(tmp.ok());
  EXPECT_EQ(tmp->type, EntryType::Directory);
}

// Sets (or with no value removes) a variable of this process.
void set_variable(const char* name, const char* value) {
#ifdef _WIN32
  // Widening char by char is right for ASCII only, which is what the callers here pass.
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  const std::wstring wide_value =
      value ? std::wstring(value, value + std::char_traits<char>::length(value)) : L"";
  // A null value removes the variable, while an empty string keeps it present without text.
  SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr);
#else
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

TEST(ProcessTest, AnEmptyVariableIsPresent) {
  const char* name = "VQ_PROCESS_TEST_VARIABLE";
  set_variable(name, "C:\\Some Folder");
  EXPECT_EQ(env_path(name), Path("C:\\Some Folder"));
  // Present but empty must differ from absent: here the optional holds an empty path, after the
  // removal below it holds nothing.
  set_variable(name, "");
  EXPECT_EQ(env_path(name), Path());
  EXPECT_EQ(env_var(name), std::string());
  set_variable(name, nullptr);
  EXPECT_FALSE(env_path(name).has_value());
  EXPECT_FALSE(env_var(name).has_value());
}

TEST(ProcessTest, CurrentAndSystemFolders) {
  auto current = current_dir();
  ASSERT_TRUE(current.ok()) << io_error_text(current.error());
  EXPECT_EQ(*current, std::filesystem::current_path());
  auto system = system_dir();
#ifdef _WIN32
  ASSERT_TRUE(system.ok()) << io_error_text(system.error());
  EXPECT_TRUE(system->is_absolute());
  EXPECT_TRUE(os::is_directory(*system));
#else
  ASSERT_FALSE(system.ok());
  EXPECT_EQ(system.error().kind, IoKind::NotFound);
#endif
}

}  // namespace
}  // namespace vq::os
