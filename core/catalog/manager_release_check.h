// Whether a newer manager release is published for one platform: a
// manager-release document resolved against the running manager version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/documents/manager_release.h"
#include "core/model/json_value.h"
#include "core/model/rules.h"

namespace vq {

struct ManagerReleaseCheck {
  std::string schema;  // the document's schema
  std::string generated_at;
  std::string name;
  std::string current_version;  // the running version exactly as passed
  std::string latest_version;
  std::string channel;
  std::optional<std::string> target_game_build;
  DependencyMap dependencies;
  ManagerReleasePlatform platform;  // the matched record, id in the document's case
  bool update_available = false;
  std::string catalog_url;
  std::vector<std::string> notes;

  friend bool operator==(const ManagerReleaseCheck&, const ManagerReleaseCheck&) = default;
};

// Checks the running version, then the document, then the platform id, and
// picks the first platform whose id equals the requested one ignoring ASCII
// case (InvalidCatalog "manager release does not contain platform: {}" when
// none does). An update is available only when the release's version triple
// is greater than the running one; suffixes after "-" or "+" play no part.
Result<ManagerReleaseCheck> check_manager_release(std::string_view current_version,
                                                  std::string_view platform_id,
                                                  const ManagerReleaseDocument& document);

JsonValue write_manager_release_check_json(const ManagerReleaseCheck& check);

}  // namespace vq
