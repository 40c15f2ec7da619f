/*
 * Turns a path into checked text: the bytes are read whole, then tested for UTF-8 before being
 * handed on, and either failure returns with the path attached.
 */
#include "core/model/documents/document_file.h"

#include <utility>

#include "os/fs.h"
#include "os/io_error.h"
#include "os/utf.h"

namespace vq {

Result<std::string> read_document_file(const std::filesystem::path& path) {
  auto text = os::read_file(path);
  if (!text.ok()) return io_error(path, std::move(text).error());
  if (!os::is_valid_utf8(*text)) {
    return io_error(
        path, os::make_io_error(os::IoKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return std::move(text).value();
}

}  // namespace vq
