// Reading a document file: the whole file as UTF-8 text, then one strictly
// read record. Shared by every loader of a document (local or named by URL)
// so that they all report the same errors for the same faults.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/model/errors.h"
#include "core/model/record_reader.h"

namespace vq {

// The file's whole text. Io with `path` (as given) when it cannot be opened
// or read, and for bytes that are not valid UTF-8 (kind InvalidData, "stream
// did not contain valid UTF-8").
Result<std::string> read_document_file(const std::filesystem::path& path);

// Reads `text` as one document holding a `T`; a reading error is
// InvalidJson with `path`, which names the document (its file, or the URL
// it came from held as a path). The record's meaning is not checked here.
template <class T>
Result<T> read_record_text(std::string_view text, const std::filesystem::path& path,
                           const RecordDecl<T>& decl) {
  JsonRead<T> value = read_record_document(text, decl);
  if (!value.ok()) return invalid_json_error(path, std::move(value).error());
  return std::move(value).value();
}

// Reads the file and its text as one document holding a `T`, as above.
template <class T>
Result<T> read_record_file(const std::filesystem::path& path, const RecordDecl<T>& decl) {
  VQ_TRY_ASSIGN(std::string text, read_document_file(path));
  return read_record_text(text, path, decl);
}

}  // namespace vq
