// One HTTP(S) GET through the operating system's client (libcurl on Linux,
// WinHTTP on Windows). The call performs exactly one request: it follows no
// redirect and removes no content encoding, so that the redirect rules, the
// size limits and gzip decoding live once in the portable code above it.
//
// Every request goes through a fresh client with fixed settings: a 30 second
// connect timeout, the stall rule below, no proxy (none taken from the
// environment either), and TLS that always checks the certificate chain and
// the host name against the system's trust store.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_error.h"
#include "base/result.h"

namespace vq::os {

struct HttpRequest {
  std::string url;  // "http://" or "https://"; a "#fragment" is not sent
  // The value of a "Range" header ("bytes=100-"), sent only when present.
  std::optional<std::string> range;
  // Sends "Accept-Encoding: gzip"; the body then arrives as the server sent it.
  bool accept_gzip = false;
};

// The parts of a response head the system reads. A header that was not sent
// is none; a repeated one keeps its last value.
struct HttpResponseHead {
  int status = 0;
  std::optional<std::string> location;
  std::optional<std::string> content_length;
  std::optional<std::string> content_encoding;
  std::optional<std::string> content_range;
};

// Called once when the head has arrived, before any body byte. Returning false
// ends the transfer there (a redirect's body is never read).
using HttpHeadCallback = std::function<bool(const HttpResponseHead&)>;
// Called for each block of the body as it arrives; false ends the transfer.
using HttpBodyCallback = std::function<bool(std::string_view block)>;

enum class HttpOutcome {
  Complete,  // the whole body was delivered
  Stopped,   // a callback returned false
};

// A transfer fails as stalled once, after the request was sent, a whole
// window passes in which fewer than `min_bytes` of the body arrived, counted
// as they come off the wire: a server that never answers and one that drips
// a byte now and then both end, on both builds alike.
struct HttpStallRule {
  uint64_t min_bytes = 1024;
  std::chrono::milliseconds window{60'000};
};

// For tests only: the rule every later request uses (a shorter window keeps
// a drip test short); returns the rule it replaces.
HttpStallRule set_http_stall_rule_for_testing(HttpStallRule rule);

// Sends the request and streams the response into the callbacks. Failures
// (bad URL, name resolution, connect, TLS, timeout, a stall, a broken
// transfer) are an HttpError with a readable text. A failure after the head callback ran is a
// failure while reading the body; before it, the request itself failed.
BasicResult<HttpOutcome, HttpError> http_get(const HttpRequest& request,
                                             const HttpHeadCallback& on_head,
                                             const HttpBodyCallback& on_body);

}  // namespace vq::os
