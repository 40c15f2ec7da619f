// Reading a document file: the whole file as UTF-8 text, then one strictly
// read record. Shared by every loader of a local document so that they all
// report the same errors for the same faults.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "core/model/errors.h"
#include "core/model/record_reader.h"

namespace vq {

// The file's whole text. Io with `path` (as given) when it cannot be opened
// or read, and for bytes that are not valid UTF-8 (kind InvalidData, "stream
// did not contain valid UTF-8").
Result<std::string> read_document_file(const std::filesystem::path& path);

// Reads the file and its text as one document holding a `T`; a reading error
// is InvalidJson with `path`. The record's meaning is not checked here.
template <class T>
Result<T> read_record_file(const std::filesystem::path& path, const RecordDecl<T>& decl) {
  VQ_TRY_ASSIGN(std::string text, read_document_file(path));
  JsonRead<T> value = read_record_document(text, decl);
  if (!value.ok()) return invalid_json_error(path, std::move(value).error());
  return std::move(value).value();
}

}  // namespace vq
