#include "os/http_stall.h"

#include <gtest/gtest.h>

namespace vq::os::detail {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = StallWatch::Clock;

const Clock::time_point t0{};

TEST(StallWatch, ADripBelowOneKibibytePerMinuteStallsAfterTheMinute) {
  // One byte every half second: 120 bytes a minute.
  StallWatch watch(t0);
  Clock::time_point now = t0;
  for (; now < t0 + seconds(60); now += milliseconds(500)) {
    ASSERT_TRUE(watch.received(1, now)) << (now - t0).count();
  }
  EXPECT_FALSE(watch.received(1, now));
  // A burst that comes too late does not undo it.
  EXPECT_FALSE(watch.received(1 << 20, now + seconds(1)));
  EXPECT_FALSE(watch.alive(now + seconds(2)));
  EXPECT_EQ(watch.remaining(now), milliseconds(0));
  EXPECT_EQ(watch.message(), "the transfer stalled: fewer than 1024 bytes arrived in 60 seconds");
}

TEST(StallWatch, OneKibibyteWithinEveryMinuteKeepsTheTransferAlive) {
  StallWatch watch(t0);
  Clock::time_point now = t0;
  for (int i = 0; i < 20; ++i) {
    now += seconds(59);
    ASSERT_TRUE(watch.alive(now)) << i;
    ASSERT_TRUE(watch.received(1024, now)) << i;
  }
  // Bytes short of a kibibyte do not move the window on.
  ASSERT_TRUE(watch.received(1023, now + seconds(30)));
  EXPECT_EQ(watch.remaining(now + seconds(30)), seconds(30));
  EXPECT_FALSE(watch.alive(now + seconds(60)));
}

TEST(StallWatch, SilenceStallsWhenTheWindowHasPassed) {
  StallWatch watch(t0);
  EXPECT_EQ(watch.remaining(t0), seconds(60));
  EXPECT_TRUE(watch.alive(t0 + seconds(59)));
  EXPECT_EQ(watch.remaining(t0 + seconds(59)), seconds(1));
  EXPECT_FALSE(watch.alive(t0 + seconds(60)));
}

TEST(StallWatch, TheTestSettingShortensTheWindowForLaterTransfers) {
  const HttpStallRule previous = set_http_stall_rule_for_testing({10, milliseconds(1500)});
  StallWatch shortened(t0);
  set_http_stall_rule_for_testing(previous);
  EXPECT_TRUE(shortened.received(9, t0 + milliseconds(1000)));
  EXPECT_FALSE(shortened.alive(t0 + milliseconds(1500)));
  EXPECT_EQ(shortened.message(),
            "the transfer stalled: fewer than 10 bytes arrived in 1500 milliseconds");
  // A watch made after the rule was put back has the minute again.
  StallWatch standard(t0);
  EXPECT_TRUE(standard.alive(t0 + seconds(59)));
}

}  // namespace
}  // namespace vq::os::detail
