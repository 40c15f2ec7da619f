#include "core/net/fetch.h"

#include "core/model/documents/document_file.h"
#include "core/net/http_get.h"
#include "os/io_error.h"
#include "os/utf.h"

namespace vq {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_slash(char c) { return c == '/' || c == '\\'; }

bool begins_with_two_slashes(std::string_view path) {
  return path.size() >= 2 && is_slash(path[0]) && is_slash(path[1]);
}

Result<std::string> read_local_document(const std::string& local) {
  const std::filesystem::path path = os::path_from_utf8(local);
  if (is_network_or_device_path(local)) {
    return io_error(path,
                    os::make_io_error(os::IoKind::Other,
                                      "network and device paths are not read from file URLs"));
  }
  // The same reading, and the same errors, as for a document named by path.
  return read_document_file(path);
}

Result<std::string> fetch_http_document(std::string_view url) {
  std::string body;
  const auto on_head = [](const HttpGetHead&) -> Status { return Ok{}; };
  const auto on_body = [&](std::string_view block) -> Status {
    // The body never exceeds the limit, so the subtraction cannot wrap. Checking before the append
    // keeps an oversized block out, while one that fills the limit exactly is accepted.
    if (block.size() > kMaxFetchedDocumentBytes - body.size()) {
      return io_error(
          os::path_from_utf8(url),
          os::make_io_error(os::IoKind::InvalidData, "response too big for into_string"));
    }
    body.append(block);
    return Ok{};
  };
  VQ_TRY(http_get_following_redirects(url, std::nullopt, on_head, on_body));
  // Converted only once complete, so a character split between two blocks is not damaged.
  return os::utf8_lossy(body);
}

}  // namespace

std::optional<std::string> file_url_to_path(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (!starts_with(url, kScheme)) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  if (starts_with(rest, "localhost/")) rest.remove_prefix(10);
  if (rest.size() >= 3 && rest[0] == '/' && is_ascii_letter(rest[1]) && rest[2] == ':') {
    rest.remove_prefix(1);
  }
  return std::string(rest);
}

bool is_network_or_device_path(std::string_view path) {
  // Only the path as written is opened (escapes are not decoded), so only it
  // can reach another machine.
  return begins_with_two_slashes(path);
}

Result<std::string> fetch_url_text(std::string_view url) {
  if (auto local = file_url_to_path(url)) return read_local_document(*local);
  if (starts_with(url, "https://") || starts_with(url, "http://")) return fetch_http_document(url);
  return invalid_catalog("unsupported download URL scheme: " + std::string(url));
}

}  // namespace vq
