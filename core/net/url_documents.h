// The documents of the catalog service named by URL: a catalog and a
// manager-release document fetched (fetch.h: "file://", "http://",
// "https://"), then read strictly and validated like their files.
#pragma once

#include <string_view>

#include "base/result.h"
#include "core/model/documents/catalog.h"
#include "core/model/documents/manager_release.h"

namespace vq {

// The fetch's error unchanged, then InvalidJson with the URL text held as a
// path for a reading error, then the validator's error unchanged.
Result<Catalog> load_catalog_from_url(std::string_view url);
Result<ManagerReleaseDocument> load_manager_release_from_url(std::string_view url);

}  // namespace vq
