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

// Watches one transfer from the moment its request was sent. The rule is
// checked against marks: the window runs from the last moment at which
// `min_bytes` had arrived since the mark before it, so any span of one
// window with fewer bytes than that is caught, and no span with more is.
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
