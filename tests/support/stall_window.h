// Test helper: a shorter stall window for as long as the object lives, so
// that a drip test fails in about a second instead of a minute.
#pragma once

#include <chrono>
#include <cstdint>

#include "os/http.h"

namespace vq::testing {

class ShortStallWindow {
 public:
  explicit ShortStallWindow(std::chrono::milliseconds window, uint64_t min_bytes = 1024)
      : previous_(os::set_http_stall_rule_for_testing({min_bytes, window})) {}
  ShortStallWindow(const ShortStallWindow&) = delete;
  ShortStallWindow& operator=(const ShortStallWindow&) = delete;
  ~ShortStallWindow() { os::set_http_stall_rule_for_testing(previous_); }

 private:
  os::HttpStallRule previous_;
};

}  // namespace vq::testing
