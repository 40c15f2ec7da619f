#include "os/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vq::os {
namespace {

using namespace std::chrono_literals;

// A second holder waits for the first, whichever name of the folder either
// uses, and the lock leaves nothing in the folder.
TEST(FolderLockTest, ASecondHolderWaitsForTheFirst) {
  testing::TempDir dir;
  ASSERT_TRUE(create_dir(dir / "Mods").ok());
  std::vector<Path> names = {dir / "Mods", dir / "Mods" / ".", dir.path() / "x" / ".." / "Mods"};
#ifdef _WIN32
  // Windows compares names without case and takes either separator.
  names.push_back(dir / "MODS");
  names.push_back(Path(dir.path().native() + L"/mods/"));
#endif
  for (const Path& other_name : names) {
    auto first = FolderLock::acquire(dir / "Mods");
    ASSERT_TRUE(first.ok()) << io_error_text(first.error());
    std::atomic<bool> second_held{false};
    ASSERT_TRUE(create_dir_all(dir / "x").ok());
    std::thread second([&] {
      auto lock = FolderLock::acquire(other_name);
      EXPECT_TRUE(lock.ok());
      second_held = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(second_held) << other_name.string();
    { FolderLock released = std::move(first).value(); }
    second.join();
    EXPECT_TRUE(second_held);
  }
  auto listed = list_dir(dir / "Mods");
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());
}

// Asking without waiting tells a held lock from a free one, and takes the
// free one.
TEST(FolderLockTest, TryingTellsAHeldLockFromAFreeOne) {
  testing::TempDir dir;
  ASSERT_TRUE(create_dir(dir / "leaf").ok());
  std::optional<FolderLock> first;
  {
    auto taken = FolderLock::try_acquire(dir / "leaf");
    ASSERT_TRUE(taken.ok()) << io_error_text(taken.error());
    ASSERT_TRUE(taken->has_value());
    first = std::move(*taken);
  }
  // From another thread, as another run asks (a thread takes its own lock
  // again).
  const auto ask = [&] {
    std::optional<bool> free;
    std::thread other([&] {
      auto taken = FolderLock::try_acquire(dir / "leaf");
      if (taken.ok()) free = taken->has_value();
    });
    other.join();
    return free;
  };
  EXPECT_EQ(ask(), std::optional<bool>(false));
  first.reset();
  EXPECT_EQ(ask(), std::optional<bool>(true));
  auto missing = FolderLock::try_acquire(dir / "absent");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, IoKind::NotFound);
}

// A thread that holds a folder's lock takes it again at once, under
// another name of the folder too, rather than wait for itself; the lock
// stays held until the last holder is dropped, whichever goes first.
TEST(FolderLockTest, AThreadTakesItsOwnLockAgain) {
  testing::TempDir dir;
  ASSERT_TRUE(create_dir(dir / "game").ok());
  const auto free_elsewhere = [&] {
    std::optional<bool> free;
    std::thread other([&] {
      auto taken = FolderLock::try_acquire(dir / "game");
      if (taken.ok()) free = taken->has_value();
    });
    other.join();
    return free;
  };
  auto outer = FolderLock::acquire(dir / "game");
  ASSERT_TRUE(outer.ok()) << io_error_text(outer.error());
  std::optional<FolderLock> first(std::move(outer).value());
  auto inner = FolderLock::acquire(dir / "game" / ".");
  ASSERT_TRUE(inner.ok()) << io_error_text(inner.error());
  std::optional<FolderLock> second(std::move(inner).value());
  auto asked = FolderLock::try_acquire(dir / "game");
  ASSERT_TRUE(asked.ok()) << io_error_text(asked.error());
  EXPECT_TRUE(asked->has_value());
  asked->reset();
  first.reset();
  EXPECT_EQ(free_elsewhere(), std::optional<bool>(false));
  second.reset();
  EXPECT_EQ(free_elsewhere(), std::optional<bool>(true));
}

TEST(FolderLockTest, AMissingFolderIsNotFound) {
  testing::TempDir dir;
  auto lock = FolderLock::acquire(dir / "absent");
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().kind, IoKind::NotFound);
}

}  // namespace
}  // namespace vq::os
