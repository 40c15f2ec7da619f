/*
 * Table tests for the length parser and the check of an announced size, run on hand-built heads
 * with no server. The parser rows fix which texts count as numbers; the size rows then combine a
 * length with a kept prefix, a limit and the decoded flag.
 */
#include "core/net/download_limit.h"

#include <gtest/gtest.h>

#include <string>

namespace vq {
namespace {

TEST(ParseContentLength, AcceptsOnlyAnUnsignedDecimalWithAnOptionalPlus) {
  struct Case {
    const char* text;
    std::optional<uint64_t> expected;
  };
  // The two neighbours 18446744073709551615 and 18446744073709551616 sit on either side of the
  // 64-bit edge, so a wrapping parser would return 0 for the second. Only one plus sign is
  // stripped, hence "++5" fails on its second.
  const Case cases[] = {
      {"0", 0},
      {"5", 5},
      {"+5", 5},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"++5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5x", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"5,5", std::nullopt},
  };
  for (const Case& c : cases) {
    // The quotes make the blanks in " 5" and "5 " visible in a failure.
    EXPECT_EQ(parse_content_length(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(CheckAnnouncedSize, JudgesThePlainLengthWithTheKeptPrefix) {
  struct Case {
    const char* name;
    std::optional<std::string> length;
    bool decoded;
    uint64_t offset;
    std::optional<uint64_t> limit;
    bool refused;
  };
  // With 100 bytes kept, 273 more reach exactly 373 and pass, while 274 make 374 and fail. In the
  // row beyond 64 bits a plain sum would wrap to 99 and slip under the limit.
  const Case cases[] = {
      {"equal to the limit", "373", false, 0, 373, false},
      {"one above", "374", false, 0, 373, true},
      {"rest of a kept prefix fits", "273", false, 100, 373, false},
      {"rest of a kept prefix does not", "274", false, 100, 373, true},
      {"sum beyond 64 bits", "18446744073709551615", false, 100, 373, true},
      {"no declared size", "99999999999", false, 0, std::nullopt, false},
      {"no length", std::nullopt, false, 0, 373, false},
      {"unreadable length", "lots", false, 0, 373, false},
      // A gzip body's length counts compressed bytes: its decoded bytes are
      // judged as they arrive instead.
      {"length of a decoded body", "99999999999", true, 0, 373, false},
  };
  for (const Case& c : cases) {
    HttpGetHead head;
    head.status = 200;
    head.content_length = c.length;
    head.decoded = c.decoded;
    Status status = check_announced_size("http://h/a.zip", head, c.offset, c.limit);
    // Stops the test on a mismatch, so the error is read below only from a status that has one.
    ASSERT_EQ(!status.ok(), c.refused) << c.name;
    if (!c.refused) continue;
    const auto* failed = status.error().as<err::DownloadFailed>();
    ASSERT_NE(failed, nullptr) << c.name;
    EXPECT_EQ(failed->url, "http://h/a.zip");
  }
  // The message must give the whole size, 274 + 100 = 374, not the bare header value.
  HttpGetHead head;
  head.content_length = "274";
  EXPECT_EQ(format_manager_error(check_announced_size("http://h/a.zip", head, 100, 373).error()),
            "http://h/a.zip: the response announces 374 bytes, more than the declared size of "
            "373 bytes");
}

}  // namespace
}  // namespace vq
