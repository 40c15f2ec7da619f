// The support report a user attaches when asking for help: a summary of the
// catalog, the manager-release check, the installed-versus-catalog state
// and the launch readiness of one game install, each in its own section. A
// section that fails carries its error report, one that cannot be tried for
// want of an earlier input says why; the report itself never fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/catalog/catalog_state.h"
#include "core/catalog/launch_plan.h"
#include "core/catalog/manager_release_check.h"
#include "core/model/documents/catalog.h"
#include "core/model/documents/manager_release.h"
#include "core/model/error_report.h"
#include "core/model/json_value.h"

namespace vq {

inline constexpr std::string_view kSupportReportSchema = "vqmodmanager.support-report.v1";
inline constexpr std::string_view kCatalogNotLoadedReason = "catalog metadata could not be loaded";
inline constexpr std::string_view kStateNotCollectedReason = "catalog state could not be collected";

// One section: succeeded (ok, value), failed (error) or skipped (reason).
template <class T>
struct SectionResult {
  bool ok = false;
  std::optional<T> value;
  std::optional<ErrorReport> error;
  std::optional<std::string> skipped_reason;

  static SectionResult succeeded(T value) {
    SectionResult section;
    section.ok = true;
    section.value = std::move(value);
    return section;
  }
  static SectionResult failed(const ManagerError& error) {
    SectionResult section;
    section.error = build_error_report(error);
    return section;
  }
  static SectionResult skipped(std::string_view reason) {
    SectionResult section;
    section.skipped_reason = std::string(reason);
    return section;
  }
};

struct CatalogSummary {
  std::string schema;
  std::string generated_at;
  std::optional<std::string> runtime_profile_id;
  std::optional<std::string> runtime_version;
  std::optional<std::string> framework_version;
  std::optional<std::string> manager_version;
  uint64_t mod_count = 0;

  friend bool operator==(const CatalogSummary&, const CatalogSummary&) = default;
};

struct SupportReport {
  std::string schema{kSupportReportSchema};
  uint64_t collected_at_unix_seconds = 0;
  bool ok = false;  // every section ok
  std::filesystem::path game_root;
  std::string catalog_source;
  std::string manager_release_source;
  std::string current_manager_version;
  std::string platform_id;
  SectionResult<CatalogSummary> catalog;
  SectionResult<ManagerReleaseCheck> manager_update;
  SectionResult<CatalogState> catalog_state;
  SectionResult<LaunchPlan> launch;
};

CatalogSummary summarize_catalog(const Catalog& catalog);

// Builds every section from the two load outcomes; the release outcome plays
// no part in the state and launch sections.
SupportReport build_support_report(const std::filesystem::path& game_root,
                                   std::string_view catalog_source,
                                   std::string_view manager_release_source,
                                   const Result<Catalog>& catalog,
                                   const Result<ManagerReleaseDocument>& release,
                                   std::string_view current_version, std::string_view platform_id);

// Loads both files (the catalog first, both always) and builds the report;
// the paths as given are the source texts.
SupportReport build_support_report_from_files(const std::filesystem::path& game_root,
                                              const std::filesystem::path& catalog_path,
                                              const std::filesystem::path& release_path,
                                              std::string_view current_version,
                                              std::string_view platform_id);

JsonValue write_catalog_summary_json(const CatalogSummary& summary);
// Each section prints "ok" and exactly one of "value", "error" and
// "skippedReason".
JsonValue write_support_report_json(const SupportReport& report);

}  // namespace vq
