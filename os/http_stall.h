// Internal to the HTTP clients: the stall rule of os/http.h, kept once so
// that both clients apply the same one.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "os/http.h"

namespace vq::os::detail {

// The rule in force for a request made now.
HttpStallRule http_stall_rule();

// Watches one transfer from the moment its request was sent, which is the
// first mark. A new mark is set each time `min_bytes` have arrived since
// the mark before it, and the transfer has stalled once a whole window has
// passed since the last mark with fewer bytes than that. So a transfer that
// brings `min_bytes` in every span of one window is never stopped; one
// that brings nothing more is stopped one window after its last
// mark, and one that slows down below the rule within two windows of
// slowing (the window restarts at each mark, not at each byte).
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  StallWatch(Clock::time_point now, HttpStallRule rule = http_stall_rule());

  // Counts `bytes` that arrived at `now`; false once the transfer has
  // stalled (and from then on).
  bool received(uint64_t bytes, Clock::time_point now);
  // False once the transfer has stalled (and from then on).
  bool alive(Clock::time_point now);
  // How long the transfer may still wait for its next bytes; zero once it
  // has stalled.
  std::chrono::milliseconds remaining(Clock::time_point now) const;

  // "the transfer stalled: fewer than 1024 bytes arrived in 60 seconds"
  std::string message() const;

 private:
  HttpStallRule rule_;
  Clock::time_point mark_;
  uint64_t since_mark_ = 0;
  bool stalled_ = false;
};

}  // namespace vq::os::detail
