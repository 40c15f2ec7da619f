/*
 * Performs one HTTP GET as a loop of single requests. Each pass installs a head callback and a
 * body callback, runs the transfer, then either returns a result or resolves the Location header
 * and goes round again. The callbacks can only answer true or false, so they leave their findings
 * in locals of the pass, which are read in a fixed order once the transfer returns. Bodies marked
 * as gzip pass through a decoder owned by that pass, and the rest go to the sink as they arrive.
 * URL resolution is plain string work, with no network access.
 */
#include "core/net/http_get.h"

#include <zlib.h>

#include <memory>
#include <vector>

#include "os/http.h"
#include "os/utf.h"

namespace vq {
namespace {

// Redirects followed before a further redirect response fails the request.
constexpr int kMaxRedirectsFollowed = 4;
constexpr size_t kInflateBlock = 64 * 1024;

// ASCII only, so the result does not depend on the locale, and bytes of UTF-8 sequences pass
// through untouched.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Wider than the set that is followed: a 304, for example, counts here and so fails once the limit
// is used up, but below the limit it is handed on as a final response.
bool is_redirect_status(int status) { return status >= 300 && status <= 398; }

bool is_followed_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The scheme of an absolute URL reference: letters, digits, "+", "-", "."
// after a first letter, ended by ":" before any "/", "?" or "#".
std::optional<std::string_view> scheme_of(std::string_view ref) {
  for (size_t i = 0; i < ref.size(); ++i) {
    const char c = ref[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == ':') {
      if (i == 0) return std::nullopt;
      return ref.substr(0, i);
    }
    if (letter) continue;
    if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) continue;
    return std::nullopt;
  }
  return std::nullopt;
}

struct UrlParts {
  std::string scheme;     // without ":"
  std::string authority;  // without "//"
  std::string path;
  std::string query;  // with "?", or empty
};

UrlParts split_url(std::string_view url) {
  UrlParts parts;
  if (const size_t hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  if (auto scheme = scheme_of(url)) {
    parts.scheme = lower_text(*scheme);
    url.remove_prefix(scheme->size() + 1);
  }
  if (url.substr(0, 2) == "//") {
    url.remove_prefix(2);
    // With neither delimiter present, `end` is npos: the substr takes the whole rest as the
    // authority, and the path and query stay empty.
    const size_t end = url.find_first_of("/?");
    parts.authority = std::string(url.substr(0, end));
    url = end == std::string_view::npos ? std::string_view() : url.substr(end);
  }
  const size_t q = url.find('?');
  parts.path = std::string(url.substr(0, q));
  if (q != std::string_view::npos) parts.query = std::string(url.substr(q));
  return parts;
}

// Removes "." and ".." segments the way a browser does.
std::string remove_dot_segments(std::string_view input) {
  // Whole segments move from `in` to `out`, and each ".." takes the last one back. For
  // "/a/b/../d", `out` grows to "/a/b", shrinks to "/a" and ends as "/a/d". A ".." with nothing
  // left to take back leaves `out` empty, so a path cannot climb above the root.
  std::string out;
  std::string in(input);
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) {
      in.erase(0, 3);
    } else if (in.rfind("./", 0) == 0) {
      in.erase(0, 2);
    } else if (in.rfind("/./", 0) == 0) {
      // Two of the three characters go, so the closing "/" stays as the start of the next segment.
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.rfind("/../", 0) == 0 || in == "/..") {
      in = in == "/.." ? "/" : in.substr(3);
      const size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // The search starts at 1 to skip the segment's own leading "/"; from 0 it would find that
      // one and move nothing, and the loop would not end.
      const size_t next = in.find('/', 1);
      out += in.substr(0, next);
      in = next == std::string::npos ? std::string() : in.substr(next);
    }
  }
  return out;
}

// The query already carries its "?", so an empty one adds nothing.
std::string join(const UrlParts& p) { return p.scheme + "://" + p.authority + p.path + p.query; }

// Streams a gzip body (one or more members) into a sink, a bounded block at
// a time, so that the sink can stop a body that inflates without limit.
class GzipDecoder {
 public:
  GzipDecoder() {
    // 15 asks for the largest window, 32 KiB, and adding 16 makes zlib expect a gzip header and
    // trailer instead of a zlib one.
    ok_ = inflateInit2(&z_, 15 + 16) == Z_OK;
    out_.resize(kInflateBlock);
  }
  ~GzipDecoder() {
    if (ok_) inflateEnd(&z_);
  }
  // zlib's internal state belongs to this one z_stream, and a copy would release it a second time.
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // An empty text on success, else what is wrong with the data.
  std::string feed(std::string_view data, const HttpGetBodySink& sink, Status& sink_status) {
    // A failed set-up is reported here because the constructor has no way to return it. An empty
    // return can also mean that the sink refused a block, so callers must look at `sink_status`
    // before the text.
    if (!ok_) return "gzip decoder could not be initialised";
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    while (z_.avail_in > 0) {
      if (ended_) {
        // Another member follows the one that ended.
        if (inflateReset(&z_) != Z_OK) return "corrupt gzip data";
        ended_ = false;
      }
      size_t produced;
      const int rc = inflate_block(produced);
      // Z_BUF_ERROR only means that no progress was possible and is not a fault in the data. On a
      // real error, bytes written by this same call are not delivered.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        return std::string("corrupt gzip data") + (z_.msg ? std::string(": ") + z_.msg : "");
      }
      if (!deliver(produced, sink, sink_status)) return {};
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc == Z_BUF_ERROR && produced == 0) {
        break;  // needs more input
      }
    }
    return {};
  }

  // Drains output still held inside zlib after the input ran out.
  std::string finish(const HttpGetBodySink& sink, Status& sink_status) {
    if (!ok_) return "gzip decoder could not be initialised";
    // Success needs the end of a member to have been seen. `ended_` starts false, so an empty body
    // also comes out as "gzip data ended early".
    while (!ended_) {
      z_.next_in = nullptr;
      z_.avail_in = 0;
      size_t produced;
      const int rc = inflate_block(produced);
      if (!deliver(produced, sink, sink_status)) return {};
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (produced == 0) {
        return "gzip data ended early";
      }
    }
    return {};
  }

 private:
  // One inflate call into the output block; `produced` is how much it wrote.
  int inflate_block(size_t& produced) {
    // The block is reused from its start on each call, so what it holds must be delivered before
    // the next call.
    z_.next_out = reinterpret_cast<Bytef*>(out_.data());
    z_.avail_out = static_cast<uInt>(out_.size());
    const int rc = inflate(&z_, Z_NO_FLUSH);
    produced = out_.size() - z_.avail_out;
    return rc;
  }

  // Hands the first `produced` bytes of the output block to the sink; false
  // when the sink refused them (its status is in `sink_status`).
  bool deliver(size_t produced, const HttpGetBodySink& sink, Status& sink_status) {
    if (produced == 0) return true;
    sink_status = sink(std::string_view(out_.data(), produced));
    return sink_status.ok();
  }

  z_stream z_{};
  bool ok_ = false;
  bool ended_ = false;
  std::vector<char> out_;
};

// The whole value must match, whatever its case; a list of several encodings does not count as
// gzip.
bool is_gzip(const std::optional<std::string>& encoding) {
  if (!encoding) return false;
  const std::string value = lower_text(trim_spaces(*encoding));
  return value == "gzip" || value == "x-gzip";
}

}  // namespace

BasicResult<std::string, HttpError> redirect_target(std::string_view current_url,
                                                    std::string_view location) {
  const UrlParts base = split_url(current_url);
  const UrlParts ref = split_url(location);
  UrlParts target;
  // An absolute reference takes nothing from the base. The other forms borrow the scheme, then the
  // authority, then the path, as far as they leave these out.
  if (!ref.scheme.empty()) {
    target = ref;
    target.path = remove_dot_segments(ref.path);
  } else {
    target.scheme = base.scheme;
    const std::string_view ref_text = trim_spaces(location);
    if (ref_text.substr(0, 2) == "//") {
      target.authority = ref.authority;
      target.path = remove_dot_segments(ref.path);
      target.query = ref.query;
    } else {
      target.authority = base.authority;
      // A bare "?r=2" keeps the base path and replaces the query; a bare "#frag" or an empty text
      // keeps both.
      if (ref.path.empty()) {
        target.path = base.path;
        target.query = ref.query.empty() ? base.query : ref.query;
      } else if (ref.path.front() == '/') {
        target.path = remove_dot_segments(ref.path);
        target.query = ref.query;
      } else {
        std::string merged;
        if (!base.authority.empty() && base.path.empty()) {
          merged = "/" + ref.path;
        } else {
          // The last segment of the base is replaced: "/a/b/c" with "d" keeps "/a/b/" and gives
          // "/a/b/d".
          const size_t slash = base.path.rfind('/');
          merged = (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) +
                   ref.path;
        }
        target.path = remove_dot_segments(merged);
        target.query = ref.query;
      }
    }
  }
  // The checks run on the resolved target, so every form of reference goes through the same ones.
  if (target.scheme != "http" && target.scheme != "https") {
    return HttpError{"unsupported redirect URL scheme: " + std::string(location)};
  }
  if (base.scheme == "https" && target.scheme == "http") {
    return HttpError{"refusing redirect from https to http: " + std::string(location)};
  }
  // Catches forms such as "http:foo", which have a scheme but no "//" part.
  if (target.authority.empty()) {
    return HttpError{"redirect location has no host: " + std::string(location)};
  }
  return join(target);
}

Status http_get_following_redirects(std::string_view url, const std::optional<std::string>& range,
                                    const HttpGetHeadSink& on_head,
                                    const HttpGetBodySink& on_body) {
  // Errors name this URL however many redirects were followed; `current` is the one that moves.
  const std::string requested(url);
  std::string current = requested;
  int followed = 0;
  for (;;) {
    // Declared inside the loop so that nothing from a redirect response carries over into the next
    // request.
    std::optional<ManagerError> failure;
    std::optional<std::string> next_location;
    bool head_seen = false;
    bool final_response = false;
    std::unique_ptr<GzipDecoder> gzip;
    Status sink_status = Ok{};

    auto body_failure = [&](std::string message) {
      // The URL is UTF-8 text; a narrow string would not convert to a path
      // as UTF-8 on Windows.
      return io_error(os::path_from_utf8(requested),
                      os::make_io_error(os::IoKind::Other, std::move(message)));
    };

    const os::HttpHeadCallback head_callback = [&](const os::HttpResponseHead& head) {
      head_seen = true;
      if (is_redirect_status(head.status)) {
        // The fifth redirect response fails: `followed` is 4 by then, having been raised once per
        // hop.
        if (followed >= kMaxRedirectsFollowed) {
          failure = download_failed(requested, HttpError{"too many redirects"});
          return false;
        }
        if (is_followed_status(head.status) && head.location) {
          next_location = *head.location;
          return false;
        }
      }
      if (head.status >= 400) {
        // The error is shown after the requested URL, so only a URL that
        // differs from it is named again.
        std::string text = "status code " + std::to_string(head.status);
        if (followed > 0) text = "redirected to " + current + ": " + text;
        failure = download_failed(requested, HttpError{std::move(text), head.status});
        return false;
      }
      final_response = true;
      // Created before the sink is called, because the head reports through `decoded` whether a
      // decoder exists.
      if (is_gzip(head.content_encoding)) gzip = std::make_unique<GzipDecoder>();
      Status accepted = on_head(HttpGetHead{head.status, current, head.content_length,
                                            head.content_range, gzip != nullptr});
      if (!accepted.ok()) {
        failure = std::move(accepted).error();
        return false;
      }
      return true;
    };
    const os::HttpBodyCallback body_callback = [&](std::string_view block) {
      if (!gzip) {
        Status passed = on_body(block);
        if (!passed.ok()) {
          failure = std::move(passed).error();
          return false;
        }
        return true;
      }
      std::string fault = gzip->feed(block, on_body, sink_status);
      if (!sink_status.ok()) {
        failure = std::move(sink_status).error();
        return false;
      }
      if (!fault.empty()) {
        failure = body_failure(std::move(fault));
        return false;
      }
      return true;
    };

    os::HttpRequest request{current, range, !range.has_value()};
    auto outcome = os::http_get(request, head_callback, body_callback);
    // Checked ahead of `outcome`, so that a sink's own error or a status error wins over whatever
    // the client reports for a transfer that was stopped.
    if (failure) return std::move(*failure);
    // Before the head the request itself failed; after it, only the body did. This test stands
    // ahead of the redirect step, so a hop is followed only when the client reports success for
    // the transfer its head callback ended.
    if (!outcome.ok()) {
      if (!head_seen) return download_failed(requested, std::move(outcome).error());
      return body_failure(std::move(outcome).error().message);
    }
    if (next_location) {
      auto target = redirect_target(current, *next_location);
      if (!target.ok()) return download_failed(requested, std::move(target).error());
      current = std::move(target).value();
      ++followed;
      continue;
    }
    if (!final_response) {
      return download_failed(requested, HttpError{"the transfer ended without a response"});
    }
    // Input may be used up while zlib still holds output, or before the member is complete; only
    // this last call tells the two apart.
    if (gzip) {
      std::string fault = gzip->finish(on_body, sink_status);
      if (!sink_status.ok()) return std::move(sink_status).error();
      if (!fault.empty()) return body_failure(std::move(fault));
    }
    return Ok{};
  }
}

}  // namespace vq
