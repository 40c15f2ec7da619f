// Test helpers for the document tests: a result's error as one comparable
// text naming its kind, and the description of a reading error.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "core/model/errors.h"
#include "core/model/json_reader.h"
#include "core/model/record_reader.h"

namespace vq::testing {

// "ok", or "<Kind>: <payload>" for the kinds the validators produce; any
// other kind as its display text.
inline std::string error_text(const ManagerError& e) {
  if (const auto* m = e.as<err::InvalidManifest>()) return "InvalidManifest: " + m->message;
  if (const auto* c = e.as<err::InvalidCatalog>()) return "InvalidCatalog: " + c->message;
  if (const auto* u = e.as<err::UnsafePackagePath>()) return "UnsafePackagePath: " + u->path;
  return "other: " + format_manager_error(e);
}

template <class T>
std::string error_text(const Result<T>& result) {
  return result.ok() ? "ok" : error_text(result.error());
}

// "ok", or the reading error's description (without its position).
template <class T>
std::string read_error(std::string_view text, const RecordDecl<T>& decl) {
  JsonRead<T> value = read_record_document(text, decl);
  return value.ok() ? "ok" : value.error().description;
}

}  // namespace vq::testing
