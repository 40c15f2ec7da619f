/*
 * Runs the report commands: a handler takes its arguments as paths or texts, obtains a report and
 * prints it as one JSON document. In the release, update and publishing commands a failed step
 * goes back to the caller before anything is printed, while the support handlers have no failing
 * step of their own and return Ok. The chain functions between the handlers and the core
 * operations add the running manager version, so their callers pass only locations and a platform
 * id. No state is kept between commands.
 */
#include "cli/report_commands.h"

#include "cli/output.h"
#include "cli/version.h"
#include "core/catalog/contract_smoke.h"
#include "core/catalog/manager_release_check.h"
#include "core/model/documents/catalog.h"
#include "core/model/documents/manager_release.h"
#include "core/net/url_documents.h"

namespace vq::cli {
namespace {

// Shared tail of the file and URL release commands, so that both judge and print a loaded document
// alike. When the check fails, its error is returned and standard output stays empty.
Status print_release_check(const ManagerReleaseDocument& document, std::string_view platform_id) {
  VQ_TRY_ASSIGN(ManagerReleaseCheck check,
                check_manager_release(kManagerVersion, platform_id, document));
  print_json_pretty(write_manager_release_check_json(check));
  return Ok{};
}

}  // namespace

Result<UpdateChecksReport> run_update_checks_from_files(const std::filesystem::path& game_root,
                                                        const std::filesystem::path& catalog_path,
                                                        const std::filesystem::path& release_path,
                                                        std::string_view platform_id) {
  // The core operation gets the paths and does the loading itself, unlike the URL form, which
  // loads both documents first and passes them along with their URLs.
  return check_updates_from_files(game_root, catalog_path, release_path, kManagerVersion,
                                  platform_id);
}

Result<UpdateChecksReport> run_update_checks_from_urls(const std::filesystem::path& game_root,
                                                       std::string_view catalog_url,
                                                       std::string_view release_url,
                                                       std::string_view platform_id) {
  // When both URLs are bad, the caller sees the catalog's error.
  VQ_TRY_ASSIGN(Catalog catalog, load_catalog_from_url(catalog_url));
  VQ_TRY_ASSIGN(ManagerReleaseDocument release, load_manager_release_from_url(release_url));
  return check_updates(game_root, catalog_url, release_url, catalog, release, kManagerVersion,
                       platform_id);
}

SupportReport run_support_report_from_files(const std::filesystem::path& game_root,
                                            const std::filesystem::path& catalog_path,
                                            const std::filesystem::path& release_path,
                                            std::string_view platform_id) {
  return build_support_report_from_files(game_root, catalog_path, release_path, kManagerVersion,
                                         platform_id);
}

SupportReport run_support_report_from_urls(const std::filesystem::path& game_root,
                                           std::string_view catalog_url,
                                           std::string_view release_url,
                                           std::string_view platform_id) {
  // The results are kept whole instead of being unwrapped with VQ_TRY_ASSIGN: a failed load is
  // input to the report, not a reason to stop, which is why this function can return a plain
  // SupportReport.
  const Result<Catalog> catalog = load_catalog_from_url(catalog_url);
  const Result<ManagerReleaseDocument> release = load_manager_release_from_url(release_url);
  return build_support_report(game_root, catalog_url, release_url, catalog, release,
                              kManagerVersion, platform_id);
}

Status run_manager_release(const CommandArgs& args) {
  VQ_TRY_ASSIGN(ManagerReleaseDocument document, load_manager_release_from_file(args.path(0)));
  return print_release_check(document, args.platform_id);
}

Status run_manager_release_url(const CommandArgs& args) {
  VQ_TRY_ASSIGN(ManagerReleaseDocument document, load_manager_release_from_url(args.text(0)));
  return print_release_check(document, args.platform_id);
}

Status run_update_checks(const CommandArgs& args) {
  VQ_TRY_ASSIGN(
      UpdateChecksReport report,
      run_update_checks_from_files(args.path(0), args.path(1), args.path(2), args.platform_id));
  print_json_pretty(write_update_checks_report_json(report));
  return Ok{};
}

Status run_update_checks_url(const CommandArgs& args) {
  // The game root is taken as a path, but the two locations stay texts because the loaders expect
  // URLs as string views.
  VQ_TRY_ASSIGN(
      UpdateChecksReport report,
      run_update_checks_from_urls(args.path(0), args.text(1), args.text(2), args.platform_id));
  print_json_pretty(write_update_checks_report_json(report));
  return Ok{};
}

Status run_support_report(const CommandArgs& args) {
  print_json_pretty(write_support_report_json(
      run_support_report_from_files(args.path(0), args.path(1), args.path(2), args.platform_id)));
  return Ok{};
}

Status run_support_report_url(const CommandArgs& args) {
  // A failed load does not change the exit status; it has to be looked for in the report itself.
  print_json_pretty(write_support_report_json(
      run_support_report_from_urls(args.path(0), args.text(1), args.text(2), args.platform_id)));
  return Ok{};
}

Status run_publishing_contract(const CommandArgs& args) {
  // Neither the manager version nor the platform id takes part in this check.
  VQ_TRY_ASSIGN(PublishingContractSmokeReport report,
                check_publishing_contract_from_file(args.path(0)));
  print_json_pretty(write_publishing_contract_smoke_report_json(report));
  return Ok{};
}

Status run_publishing_contract_url(const CommandArgs& args) {
  VQ_TRY_ASSIGN(PublishingContractSmokeReport report,
                check_publishing_contract_from_url(args.text(0)));
  print_json_pretty(write_publishing_contract_smoke_report_json(report));
  return Ok{};
}

}  // namespace vq::cli
