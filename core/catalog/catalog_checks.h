// The checks a catalog must pass before it is planned for download or
// installed: what the install order and the artifacts of the framework and
// the runtime rely on.
#pragma once

#include <span>
#include <string>

#include "base/result.h"
#include "core/model/documents/catalog.h"
#include "core/model/errors.h"

namespace vq {

// The catalog has a runtime profile and a framework block.
Status require_runtime_and_framework(const Catalog& catalog);

// In this order, the first failure being the result: the catalog's
// validation; a selection when `require_selection` (InvalidArgument "at
// least one catalog mod id must be selected"); the runtime profile and the
// framework block; a framework "targetGameBuild", when given, equal to the
// runtime's target game build.
Status check_catalog_for_install(const Catalog& catalog, std::span<const std::string> selected_ids,
                                 bool require_selection);

}  // namespace vq
