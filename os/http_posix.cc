// HTTP GET through libcurl.
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "os/http.h"
#include "os/http_stall.h"

namespace vq::os {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr const char* kUserAgent = "vqmodmanager/0.1.24";
// Body blocks of up to 64 KiB, as the Windows client reads them: large
// downloads then cost a quarter of the calls of curl's 16 KiB default.
constexpr long kBodyBlockBytes = 64 * 1024;

struct Transfer {
  const HttpHeadCallback* on_head = nullptr;
  const HttpBodyCallback* on_body = nullptr;
  HttpResponseHead head;
  bool head_delivered = false;
  bool stopped = false;
  // Started once the connection is up, so that the connect timeout alone
  // rules the connecting.
  std::optional<detail::StallWatch> watch;
  bool stalled = false;
};

// Only `text` is folded to lower case, so `prefix` must already be lower case. The folding covers
// A to Z and does not depend on the locale.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// "HTTP/1.1 200 OK" or "HTTP/2 200": the number after the first space.
std::optional<int> parse_status_line(std::string_view line) {
  if (!starts_with_ci(line, "http/")) return std::nullopt;
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  // For "HTTP/1.1 200 OK" the space is at index 8 and the loop builds 2, 20, 200. Fewer than three
  // digits give none.
  int status = 0;
  size_t i = space + 1;
  size_t digits = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 3; ++i, ++digits) {
    status = status * 10 + (line[i] - '0');
  }
  if (digits != 3) return std::nullopt;
  return status;
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (const auto status = parse_status_line(line)) {
    // A new response head (after an interim 1xx one): start afresh.
    t->head = HttpResponseHead{};
    t->head.status = *status;
    return length;
  }
  if (trim(line).empty()) {
    // End of a head. Interim 1xx heads are followed by the real one.
    if (t->head.status >= 200 && !t->head_delivered) {
      t->head_delivered = true;
      if (!(*t->on_head)(t->head)) {
        t->stopped = true;
        return 0;
      }
    }
    return length;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  const std::string_view name = trim(line.substr(0, colon));
  const std::string value(trim(line.substr(colon + 1)));
  auto is = [&](std::string_view wanted) {
    return name.size() == wanted.size() && starts_with_ci(name, wanted);
  };
  if (is("location")) {
    t->head.location = value;
  } else if (is("content-length")) {
    t->head.content_length = value;
  } else if (is("content-encoding")) {
    t->head.content_encoding = value;
  } else if (is("content-range")) {
    t->head.content_range = value;
  }
  return length;
}

size_t on_body_block(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!t->head_delivered) {
    // A body without a finished head cannot happen with HTTP; refuse it.
    t->stopped = true;
    return 0;
  }
  if (length == 0) return 0;
  if (t->watch && !t->watch->received(length, detail::StallWatch::Clock::now())) {
    t->stalled = true;
    return 0;
  }
  if (!(*t->on_body)(std::string_view(data, length))) {
    t->stopped = true;
    return 0;
  }
  return length;
}

// After the connection is made and before the request is sent.
int on_connected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->watch) t->watch.emplace(detail::StallWatch::Clock::now());
  return CURL_PREREQFUNC_OK;
}

// Called about once a second even while nothing arrives, so that a silent
// server stalls too.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->watch && !t->watch->alive(detail::StallWatch::Clock::now())) {
    t->stalled = true;
    return 1;
  }
  return 0;
}

// Global setup must not run twice at once; call_once makes concurrent first requests wait until it
// has finished.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

BasicResult<HttpOutcome, HttpError> http_get(const HttpRequest& request,
                                             const HttpHeadCallback& on_head,
                                             const HttpBodyCallback& on_body) {
  global_init();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return HttpError{"could not create an HTTP client"};
  CURL* h = curl.get();

  std::string url = request.url;
  if (const size_t hash = url.find('#'); hash != std::string::npos) url.resize(hash);

  Transfer transfer;
  transfer.on_head = &on_head;
  transfer.on_body = &on_body;
  char error_text[CURL_ERROR_SIZE] = {0};

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  if (request.range) add_header("Range: " + *request.range);
  if (request.accept_gzip) add_header("Accept-Encoding: gzip");

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &on_connected);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBodyBlockBytes);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body_block);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

  const CURLcode code = curl_easy_perform(h);
  if (transfer.stalled) return HttpError{transfer.watch->message()};
  if (transfer.stopped && transfer.head_delivered) return HttpOutcome::Stopped;
  if (code != CURLE_OK) {
    // The error buffer holds the detailed text (host, port, certificate
    // problem); the code's generic text serves when it is empty.
    std::string message = error_text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
      message.pop_back();
    }
    if (message.empty()) message = curl_easy_strerror(code);
    return HttpError{std::move(message)};
  }
  if (!transfer.head_delivered) return HttpError{"the server sent no response head"};
  return HttpOutcome::Complete;
}

}  // namespace vq::os
