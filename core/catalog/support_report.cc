/*
 * Assembles the support report from the load outcomes of a catalog and a manager release, and
 * prints it as JSON. The file-based builder loads both documents and hands the outcomes on, errors
 * included. Failures end up inside their own section and are not returned, so a broken catalog
 * still leaves a usable update check. The catalog feeds the state and the state feeds the launch
 * plan, so an early failure turns the later sections into skipped ones.
 */
#include "core/catalog/support_report.h"

#include "core/catalog/report_clock.h"

namespace vq {
namespace {

// The optional members decide which keys are printed. Printing exactly one besides "ok" therefore
// rests on sections being made by succeeded, failed or skipped, which set one optional each; a
// default-constructed section would print just "ok": false.
template <class T>
JsonValue write_section_json(const SectionResult<T>& section, JsonValue (*write_value)(const T&)) {
  JsonValue json = JsonValue::object().set("ok", section.ok);
  if (section.value) json.set("value", write_value(*section.value));
  if (section.error) json.set("error", write_error_report_json(*section.error));
  if (section.skipped_reason) json.set("skippedReason", *section.skipped_reason);
  return json;
}

}  // namespace

// Fields of an absent runtime, framework or manager block stay unset, so "not in the catalog"
// remains distinct from an empty text. The profile id comes from the runtime block itself, the
// version from the runtime nested inside it.
CatalogSummary summarize_catalog(const Catalog& catalog) {
  CatalogSummary summary;
  summary.schema = catalog.schema;
  summary.generated_at = catalog.generated_at;
  if (catalog.runtime) {
    summary.runtime_profile_id = catalog.runtime->id;
    summary.runtime_version = catalog.runtime->runtime.version;
  }
  if (catalog.framework) summary.framework_version = catalog.framework->version;
  if (catalog.manager) summary.manager_version = catalog.manager->version;
  summary.mod_count = catalog.mods.size();
  return summary;
}

SupportReport build_support_report(const std::filesystem::path& game_root,
                                   std::string_view catalog_source,
                                   std::string_view manager_release_source,
                                   const Result<Catalog>& catalog,
                                   const Result<ManagerReleaseDocument>& release,
                                   std::string_view current_version, std::string_view platform_id) {
  SupportReport report;
  report.game_root = game_root;
  report.catalog_source = std::string(catalog_source);
  report.manager_release_source = std::string(manager_release_source);
  report.current_manager_version = std::string(current_version);
  report.platform_id = std::string(platform_id);

  if (catalog.ok()) {
    report.catalog = SectionResult<CatalogSummary>::succeeded(summarize_catalog(*catalog));
  } else {
    report.catalog = SectionResult<CatalogSummary>::failed(catalog.error());
  }

  // A release that did not load and a check that fails both end as a failed section, each with its
  // own error. The check runs only once the release is known to be loaded, because it dereferences
  // the result.
  if (!release.ok()) {
    report.manager_update = SectionResult<ManagerReleaseCheck>::failed(release.error());
  } else if (auto check = check_manager_release(current_version, platform_id, *release);
             check.ok()) {
    report.manager_update = SectionResult<ManagerReleaseCheck>::succeeded(std::move(*check));
  } else {
    // check is declared in the condition above and is still in scope in this branch.
    report.manager_update = SectionResult<ManagerReleaseCheck>::failed(check.error());
  }

  // The two skip reasons tell the reader how far collection got. Without a catalog both sections
  // are skipped for the same reason; when the state fails, it carries the error itself and just
  // the launch section is skipped.
  if (!catalog.ok()) {
    report.catalog_state = SectionResult<CatalogState>::skipped(kCatalogNotLoadedReason);
    report.launch = SectionResult<LaunchPlan>::skipped(kCatalogNotLoadedReason);
  } else if (auto state = compute_catalog_state(game_root, *catalog); !state.ok()) {
    report.catalog_state = SectionResult<CatalogState>::failed(state.error());
    report.launch = SectionResult<LaunchPlan>::skipped(kStateNotCollectedReason);
  } else {
    // The plan has to be made before the state is moved into its section below; in the other order
    // it would be computed from a moved-from state.
    auto plan = plan_launch(*state, *catalog);
    report.launch = plan.ok() ? SectionResult<LaunchPlan>::succeeded(std::move(*plan))
                              : SectionResult<LaunchPlan>::failed(plan.error());
    report.catalog_state = SectionResult<CatalogState>::succeeded(std::move(*state));
  }

  // Has to come after the sections are filled, since they start out as not ok. Skipped sections
  // are not ok either, so a missing catalog makes the whole report not ok.
  report.ok =
      report.catalog.ok && report.manager_update.ok && report.catalog_state.ok && report.launch.ok;
  // The stamp is taken at the end, so it marks when the collecting finished and not when it began.
  report.collected_at_unix_seconds = report_collected_at();
  return report;
}

SupportReport build_support_report_from_files(const std::filesystem::path& game_root,
                                              const std::filesystem::path& catalog_path,
                                              const std::filesystem::path& release_path,
                                              std::string_view current_version,
                                              std::string_view platform_id) {
  // The outcomes are passed on unopened. Returning early on a load error would lose the other
  // document's section, while build_support_report turns the error into a failed section.
  const Result<Catalog> catalog = load_catalog_from_file(catalog_path);
  const Result<ManagerReleaseDocument> release = load_manager_release_from_file(release_path);
  return build_support_report(game_root, path_text(catalog_path), path_text(release_path), catalog,
                              release, current_version, platform_id);
}

// Unset optionals are printed as null and their keys are kept: a catalog without a runtime gives
// "runtimeVersion": null.
JsonValue write_catalog_summary_json(const CatalogSummary& summary) {
  return JsonValue::object()
      .set("schema", summary.schema)
      .set("generatedAt", summary.generated_at)
      .set("runtimeProfileId", summary.runtime_profile_id)
      .set("runtimeVersion", summary.runtime_version)
      .set("frameworkVersion", summary.framework_version)
      .set("managerVersion", summary.manager_version)
      .set("modCount", summary.mod_count);
}

// For each section, write_section_json deduces its type from both the section and the writer, so
// pairing a section with the writer of another type does not compile.
JsonValue write_support_report_json(const SupportReport& report) {
  return JsonValue::object()
      .set("schema", report.schema)
      .set("collectedAtUnixSeconds", report.collected_at_unix_seconds)
      .set("ok", report.ok)
      .set("gameRoot", path_text(report.game_root))
      .set("catalogSource", report.catalog_source)
      .set("managerReleaseSource", report.manager_release_source)
      .set("currentManagerVersion", report.current_manager_version)
      .set("platformId", report.platform_id)
      .set("catalog", write_section_json(report.catalog, write_catalog_summary_json))
      .set("managerUpdate",
           write_section_json(report.manager_update, write_manager_release_check_json))
      .set("catalogState", write_section_json(report.catalog_state, write_catalog_state_json))
      .set("launch", write_section_json(report.launch, write_launch_plan_json));
}

}  // namespace vq
