/*
 * Both loaders fetch, read and validate in that order and return at the first error, so a caller
 * only ever gets a validated document.
 */
#include "core/net/url_documents.h"

#include <string>

#include "core/model/documents/document_file.h"
#include "core/net/fetch.h"
#include "os/utf.h"

namespace vq {

Result<Catalog> load_catalog_from_url(std::string_view url) {
  VQ_TRY_ASSIGN(const std::string text, fetch_url_text(url));
  // The URL is passed as a path so that a reading error can name its source.
  VQ_TRY_ASSIGN(Catalog catalog, read_record_text(text, os::path_from_utf8(url), catalog_decl()));
  VQ_TRY(validate_catalog(catalog));
  return catalog;
}

Result<ManagerReleaseDocument> load_manager_release_from_url(std::string_view url) {
  VQ_TRY_ASSIGN(const std::string text, fetch_url_text(url));
  VQ_TRY_ASSIGN(ManagerReleaseDocument document,
                read_record_text(text, os::path_from_utf8(url), manager_release_document_decl()));
  VQ_TRY(validate_manager_release(document));
  return document;
}

}  // namespace vq
