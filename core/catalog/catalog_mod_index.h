// The catalog's mods by id, for walks that look mods up once per dependency
// edge: a linear search per lookup would make a long catalog quadratic.
#pragma once

#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "core/model/documents/catalog.h"
#include "core/model/errors.h"

namespace vq {

class CatalogModIndex {
 public:
  // Views into `catalog`, which must outlive the index.
  explicit CatalogModIndex(const Catalog& catalog);

  // What find_catalog_mod gives: the first mod whose id equals `id` byte for
  // byte, or InvalidCatalog "catalog mod not found: {id}".
  Result<const CatalogMod*> find(std::string_view id) const;
  // The same mod, or null.
  const CatalogMod* find_or_null(std::string_view id) const;

 private:
  std::unordered_map<std::string_view, const CatalogMod*> by_id_;
};

}  // namespace vq
