#include "core/catalog/catalog_mod_index.h"

#include <string>

namespace vq {

CatalogModIndex::CatalogModIndex(const Catalog& catalog) {
  by_id_.reserve(catalog.mods.size());
  // try_emplace keeps the first of equal ids, as a front-to-back search does.
  for (const CatalogMod& mod : catalog.mods) by_id_.try_emplace(mod.id, &mod);
}

const CatalogMod* CatalogModIndex::find_or_null(std::string_view id) const {
  auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : found->second;
}

Result<const CatalogMod*> CatalogModIndex::find(std::string_view id) const {
  if (const CatalogMod* mod = find_or_null(id)) return mod;
  return invalid_catalog("catalog mod not found: " + std::string(id));
}

}  // namespace vq
