// Document texts named by URL: "file://" URLs are read from the local file
// system, "http://" and "https://" URLs are fetched with one GET (redirects
// followed), anything else is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/model/errors.h"

namespace vq {

// The largest HTTP document body accepted, counted after gzip decoding.
inline constexpr size_t kMaxFetchedDocumentBytes = 10 * 1024 * 1024;

// The local path a "file://" URL names, or none for any other text. Percent
// escapes are not decoded; "localhost/" before the path is dropped, and so is
// the "/" before a drive ("/C:/x" gives "C:/x"). No other host has a meaning:
// "file://server/x" is the relative path "server/x".
std::optional<std::string> file_url_to_path(std::string_view url);

// True for a path that reaches another machine or a device rather than a
// local file: it begins with two slashes or backslashes in any mix ("//host",
// "\\host\share", "\\?\", "\\.\"), as written: escapes such as "%2F" are
// plain characters of a local name, since they are never decoded.
// Opening such a path on Windows can send the user's credentials to the host.
bool is_network_or_device_path(std::string_view path);

// The document's whole text.
// - file://: the file as it is (a byte-order mark kept), which must be UTF-8;
//   Io with the local path otherwise, also for a network or device path.
// - http(s)://: the body, decoded from gzip, at most kMaxFetchedDocumentBytes
//   (Io with the URL as path beyond that), invalid UTF-8 replaced by U+FFFD;
//   DownloadFailed for a failed request or a status of 400 or above.
// - anything else: InvalidCatalog "unsupported download URL scheme: {url}".
Result<std::string> fetch_url_text(std::string_view url);

}  // namespace vq
