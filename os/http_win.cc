// HTTP GET through WinHTTP.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "os/http.h"
#include "os/http_stall.h"

namespace vq::os {
namespace {

// The fourth WinHTTP timeout, for receiving, is absent here because http_get derives it from the
// stall rule.
constexpr int kResolveTimeoutMs = 30'000;
constexpr int kConnectTimeoutMs = 30'000;
constexpr int kSendTimeoutMs = 120'000;
// Upper bound of one piece handed to the body callback, and the size of the single buffer that all
// reads of a request share.
constexpr DWORD kBlockSize = 64 * 1024;
constexpr const wchar_t* kUserAgent = L"vqmodmanager/0.1.24";

// unique_ptr skips the closer for a null handle, so a failed open needs no cleanup. In http_get
// the handles close in reverse order of declaration: request, connection, session.
struct HandleCloser {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The first conversion call only measures, the second fills. Empty input and a failed conversion
// both give an empty string, so a caller that must tell them apart has to look at its input as
// well.
std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// Returns string literals, so nothing has to be freed. Codes without a case share one general
// text; last_error adds the number that keeps them apart.
const char* describe(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "could not resolve host";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "could not connect to server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection was reset or closed";
    case ERROR_WINHTTP_INVALID_URL:
      return "the URL is invalid";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "the URL scheme is not supported";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server response could not be parsed";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "TLS handshake or certificate check failed";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "TLS certificate is not trusted";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "TLS certificate does not match the host name";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "TLS certificate has expired or is not yet valid";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return "TLS certificate has been revoked";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "the operation was cancelled";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "out of memory";
    default:
      return "HTTP request failed";
  }
}

// A wait for the server that ran out. WinHTTP reports its own code; some
// implementations pass the socket's WSAETIMEDOUT (10060) through.
bool timed_out() {
  // Reads the thread's last error, so it must run straight after the failed call, before another
  // API call can replace the code.
  const DWORD code = GetLastError();
  return code == ERROR_WINHTTP_TIMEOUT || code == 10060;
}

// The code is fetched before any string is built, since an allocation could change it. A timeout
// while connecting reads "the operation timed out (connect, winhttp error 12002)".
HttpError last_error(const char* step) {
  const DWORD code = GetLastError();
  return HttpError{std::string(describe(code)) + " (" + step + ", winhttp error " +
                   std::to_string(code) + ")"};
}

std::optional<std::string> query_header(HINTERNET request, DWORD which) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &bytes, WINHTTP_NO_HEADER_INDEX);
  // The sizing call is expected to fail with this code and leave the needed size in `bytes`. Any
  // other result, such as a header the response lacks, gives none.
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return std::nullopt;
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  // On success `bytes` no longer counts the terminator: "gzip" asks for 10 bytes at first, then
  // reports 8, which trims the string to 4 characters.
  value.resize(bytes / sizeof(wchar_t));
  return narrow(value);
}

// Accepts decimal digits only: "12x" or a missing header gives none, which turns off the length
// check at the end of http_get.
std::optional<uint64_t> parse_length(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : *text) {
    // The bound is tested before multiplying, so value * 10 + 9 still fits in 64 bits and an
    // oversized number gives none instead of wrapping round.
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

// Blocks the calling thread until the transfer ends. `on_head` runs once, before any `on_body`;
// either ends the request with Stopped by returning false. A status such as 404 is no error here:
// it reaches `on_head` like any other. An error can still follow after `on_body` has taken part of
// the body.
BasicResult<HttpOutcome, HttpError> http_get(const HttpRequest& request,
                                             const HttpHeadCallback& on_head,
                                             const HttpBodyCallback& on_body) {
  std::string url_text = request.url;
  if (const size_t hash = url_text.find('#'); hash != std::string::npos) url_text.resize(hash);
  const std::wstring url = widen(url_text);
  if (url.empty() && !url_text.empty()) return HttpError{"the URL is not valid UTF-8"};

  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  // A length of -1 with a null pointer asks for a pointer into `url` rather than a copy. The parts
  // are not null-terminated, so `host` and `object` are built from pointer and length.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    return last_error("parse URL");
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return HttpError{"the URL scheme is not supported"};
  }
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
  // Extra info is the query with its question mark: "/a" and "?b=1" become "/a?b=1".
  if (parts.lpszExtraInfo) object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (object.empty()) object = L"/";
  if (host.empty()) return HttpError{"the URL has no host"};

  Handle session(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return last_error("open session");
  // No wait for the head or a body block may outlast the stall window. The
  // connection takes its timeouts when it is opened, inside the send; each
  // body read below is limited further to what the rule still allows.
  const HttpStallRule rule = detail::http_stall_rule();
  // WinHTTP takes a timeout of 0 as no limit, so a window of zero becomes 1 ms.
  const int window_ms = static_cast<int>(std::max<int64_t>(1, rule.window.count()));
  WinHttpSetTimeouts(session.get(), kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs,
                     window_ms);

  Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return last_error("connect");

  const wchar_t* accept[] = {L"*/*", nullptr};
  Handle req(WinHttpOpenRequest(connection.get(), L"GET", object.c_str(), nullptr,
                                WINHTTP_NO_REFERER, accept, secure ? WINHTTP_FLAG_SECURE : 0));
  if (!req) return last_error("open request");

  // A redirect is returned as an ordinary response; the caller finds its target in
  // `head.location`.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));

  // WinHTTP keeps a separate timeout for the response head, so the receive timeout set on the
  // session is not enough.
  DWORD head_ms = static_cast<DWORD>(window_ms);
  WinHttpSetOption(req.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms, sizeof(head_ms));

  std::wstring headers;
  if (request.range) headers += L"Range: " + widen(*request.range) + L"\r\n";
  if (request.accept_gzip) headers += L"Accept-Encoding: gzip\r\n";
  // Each header line carries its own CRLF, and the length of -1 lets WinHTTP measure the
  // null-terminated string.
  if (!WinHttpSendRequest(
          req.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
          headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    return last_error("send request");
  }
  detail::StallWatch watch(detail::StallWatch::Clock::now(), rule);
  // A wait that runs out is the stall itself.
  auto limit_wait = [&] {
    const auto left = watch.remaining(detail::StallWatch::Clock::now());
    // At least 1 ms, because 0 would wait without limit just when the window is used up. With a 60
    // second window and the last mark 45 seconds ago, the next wait gets 15000 ms.
    DWORD ms = static_cast<DWORD>(std::max<int64_t>(1, left.count()));
    WinHttpSetOption(req.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &ms, sizeof(ms));
  };
  if (!WinHttpReceiveResponse(req.get(), nullptr)) {
    if (timed_out()) return HttpError{watch.message()};
    return last_error("receive response");
  }

  HttpResponseHead head;
  DWORD status = 0;
  DWORD status_size = sizeof(status);
  if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return last_error("read status");
  }
  head.status = static_cast<int>(status);
  head.location = query_header(req.get(), WINHTTP_QUERY_LOCATION);
  head.content_length = query_header(req.get(), WINHTTP_QUERY_CONTENT_LENGTH);
  head.content_encoding = query_header(req.get(), WINHTTP_QUERY_CONTENT_ENCODING);
  head.content_range = query_header(req.get(), WINHTTP_QUERY_CONTENT_RANGE);
  // Stopping here reads no body; the handles close on return and drop the transfer.
  if (!on_head(head)) return HttpOutcome::Stopped;

  // WinHTTP ends a body quietly when the connection closes early; a body
  // shorter than its announced length is a broken transfer.
  const std::optional<uint64_t> announced = parse_length(head.content_length);
  uint64_t received = 0;
  std::vector<char> buffer(kBlockSize);
  for (;;) {
    // Asking what is available first returns as soon as anything arrives,
    // where a read alone may wait to fill its whole block: a drip must reach
    // the stall rule piece by piece.
    DWORD available = 0;
    limit_wait();
    if (!WinHttpQueryDataAvailable(req.get(), &available)) {
      if (timed_out()) return HttpError{watch.message()};
      return last_error("read body");
    }
    // Success with zero bytes available marks the end of the body.
    if (available == 0) break;
    DWORD got = 0;
    // Whatever exceeds the block waits for the next round: of 100000 available bytes, at most
    // 65536 are read now.
    if (!WinHttpReadData(req.get(), buffer.data(), std::min(available, kBlockSize), &got)) {
      if (timed_out()) return HttpError{watch.message()};
      return last_error("read body");
    }
    if (got == 0) break;
    // Checked before delivery, so bytes that arrive after the window has passed are not handed on.
    if (!watch.received(got, detail::StallWatch::Clock::now())) return HttpError{watch.message()};
    received += got;
    // The view points into `buffer`, which the next read overwrites; a callback that keeps the
    // data must copy it.
    if (!on_body(std::string_view(buffer.data(), got))) return HttpOutcome::Stopped;
  }
  // 204 and 304 carry no body even if a length is announced. Otherwise 400 bytes received of 1000
  // announced is an error, while a body without a usable length counts as complete.
  if (announced && received < *announced && head.status != 204 && head.status != 304) {
    return HttpError{"the connection closed after " + std::to_string(received) + " of " +
                     std::to_string(*announced) + " body bytes"};
  }
  return HttpOutcome::Complete;
}

}  // namespace vq::os
