/*
 * Judges whether a transfer is too slow by counting body bytes against a time window. The shared
 * rule is copied in and out under one mutex, while each watch works from the rule given at its
 * construction. Arriving bytes can restart the window, but a stall, once found, is final.
 */
#include "os/http_stall.h"

#include <mutex>

namespace vq::os {
namespace {

std::mutex& rule_mutex() {
  static std::mutex mutex;
  return mutex;
}

HttpStallRule& current_rule() {
  static HttpStallRule rule;
  return rule;
}

}  // namespace

HttpStallRule set_http_stall_rule_for_testing(HttpStallRule rule) {
  std::lock_guard<std::mutex> lock(rule_mutex());
  HttpStallRule previous = current_rule();
  current_rule() = rule;
  return previous;
}

namespace detail {

HttpStallRule http_stall_rule() {
  std::lock_guard<std::mutex> lock(rule_mutex());
  return current_rule();
}

StallWatch::StallWatch(Clock::time_point now, HttpStallRule rule) : rule_(rule), mark_(now) {}

bool StallWatch::alive(Clock::time_point now) {
  // A window that has just reached its full length already counts as over. With a minimum of 0
  // bytes this never stalls.
  if (!stalled_ && now - mark_ >= rule_.window && since_mark_ < rule_.min_bytes) stalled_ = true;
  return !stalled_;
}

bool StallWatch::received(uint64_t bytes, Clock::time_point now) {
  // Bytes that arrive after a whole window went by too slowly cannot undo
  // the stall.
  if (!alive(now)) return false;
  since_mark_ += bytes;
  // With a minimum of 1024, blocks of 600 and 500 restart the window at the second; the 76 extra
  // bytes are not carried over.
  if (since_mark_ >= rule_.min_bytes) {
    mark_ = now;
    since_mark_ = 0;
  }
  return true;
}

std::chrono::milliseconds StallWatch::remaining(Clock::time_point now) const {
  if (stalled_) return std::chrono::milliseconds(0);
  // Rounded up so that a wait of this length cannot end early: 0.4 ms left gives 1, not 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(mark_ + rule_.window - now);
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

std::string StallWatch::message() const {
  const auto window_ms = rule_.window.count();
  const std::string window = window_ms == 1000       ? "1 second"
                             : window_ms % 1000 == 0 ? std::to_string(window_ms / 1000) + " seconds"
                                                     : std::to_string(window_ms) + " milliseconds";
  return "the transfer stalled: fewer than " + std::to_string(rule_.min_bytes) +
         " bytes arrived in " + window;
}

}  // namespace detail
}  // namespace vq::os
