// An HTTP(S) GET with the system's client rules, written once above the two
// operating-system clients so that both builds behave alike: redirects (at
// most four followed, never from https to http), a status of 400 or above as
// a failure, gzip bodies decoded while they stream.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/model/errors.h"

namespace vq {

// The head of the final response.
struct HttpGetHead {
  int status = 0;
  std::string url;  // the URL that answered, after any redirects
  // The "Content-Length" header as sent, unparsed. For a gzip body it counts
  // the compressed bytes, not the decoded ones the body sink receives.
  std::optional<std::string> content_length;
  // The "Content-Range" header as sent, unparsed.
  std::optional<std::string> content_range;
  // True when the body arrives gzip-compressed and is decoded for the sink.
  bool decoded = false;
};

// Called once with the final head, before any body byte; an error ends the
// transfer and is returned unchanged.
using HttpGetHeadSink = std::function<Status(const HttpGetHead&)>;
// Called with each block of the decoded body; an error ends the transfer and
// is returned unchanged.
using HttpGetBodySink = std::function<Status(std::string_view block)>;

// One GET of `url` (which must be "http://" or "https://"), following
// redirects, with an optional "Range" header value ("bytes=100-") sent on
// every request of the chain. A request without a range accepts gzip; a
// ranged one asks for the body as stored, so that resumed bytes line up.
//
// Failures:
// - DownloadFailed with `url` as passed: the request failed (name, connect,
//   TLS, timeout, a stall, transfer before the head), too many redirects, a
//   refused redirect, or a final status of 400 or above ("status code {n}",
//   or "redirected to {answering url}: status code {n}" after redirects;
//   the error's status is the code);
// - Io with `url` as its path: the body could not be read (a broken transfer
//   or corrupt gzip data);
// - whatever a sink returned.
Status http_get_following_redirects(std::string_view url, const std::optional<std::string>& range,
                                    const HttpGetHeadSink& on_head, const HttpGetBodySink& on_body);

// The URL a redirect leads to: `location` resolved against `current_url`
// (absolute, scheme-relative, absolute-path, relative-path and query-only
// forms; a fragment is dropped). Refuses a target that is not http(s) and a
// step from https down to http.
BasicResult<std::string, HttpError> redirect_target(std::string_view current_url,
                                                    std::string_view location);

}  // namespace vq
