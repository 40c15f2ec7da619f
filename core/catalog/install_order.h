// The order in which selected catalog mods and, transitively, the catalog
// mods they depend on are installed: each exactly once, each after all of its
// dependencies, every dependency requirement checked on the way.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/model/documents/catalog.h"
#include "core/model/errors.h"

namespace vq {

// A depth-first post-order over the selected ids (in the order given) and the
// dependencies of each mod's latest version (in ascending byte order of the
// dependency ids). Each edge is checked every time its dependent is visited;
// a dependency on "velquarra.framework" is checked against the catalog's
// framework version and never enters the order. The first error ends the
// resolution. The caller ensures that the catalog has a runtime profile and a
// framework block. Reads only the catalog; the walk keeps its own stack, so a
// dependency chain as long as the catalog does not exhaust the thread's stack.
Result<std::vector<std::string>> resolve_install_order(const Catalog& catalog,
                                                       std::span<const std::string> selected_ids);

// The ids of the install order, in install order, whose ASCII-lowercased form
// is not among the ASCII-lowercased selected ids.
std::vector<std::string> collect_dependency_mods(std::span<const std::string> install_order,
                                                 std::span<const std::string> selected_ids);

}  // namespace vq
