/*
 * Checks that a failure inside chained VQ_TRY_ASSIGN steps reaches the caller as the same error.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <string>

namespace vq {
namespace {

BasicResult<int, std::string> half(int n) {
  if (n % 2 != 0) return std::string("odd");
  return n / 2;
}

BasicResult<int, std::string> quarter(int n) {
  VQ_TRY_ASSIGN(int h, half(n));
  VQ_TRY_ASSIGN(int q, half(h));
  return q;
}

TEST(ResultTest, PropagatesFirstError) {
  EXPECT_EQ(*quarter(8), 2);
  // 6 halves to 3, which half rejects as odd.
  auto r = quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "odd");
}

}  // namespace
}  // namespace vq
