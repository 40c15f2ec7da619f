/*
 * Installs or repairs mods from a catalog and prints the resulting report as JSON. Positional 0 is
 * the game root, 1 the catalog and 2 the cache folder, and the trailing mod ids narrow the work.
 * Both install commands share one last step and differ in what precedes it: the file form uses the
 * cache as it stands, the URL form fills it first. A failure at one step returns its error at
 * once, and no report is printed.
 */
#include "cli/catalog_install_commands.h"

#include "cli/output.h"
#include "core/catalog/catalog_install.h"
#include "core/catalog/catalog_repair.h"
#include "core/catalog/download_plan.h"
#include "core/catalog/planned_artifact.h"
#include "core/model/documents/catalog.h"
#include "core/net/url_documents.h"

namespace vq::cli {
namespace {

// The installs demand a selection; the repairs do not.
constexpr bool kInstallRequiresSelection = true;

Status install_and_print(const CommandArgs& args, const Catalog& catalog) {
  VQ_TRY_ASSIGN(CatalogInstallReport report,
                install_catalog_mods(args.path(0), catalog, args.path(2), args.mod_ids,
                                     kInstallRequiresSelection));
  print_json_pretty(write_catalog_install_report_json(report));
  return Ok{};
}

}  // namespace

Status run_install_catalog(const CommandArgs& args) {
  VQ_TRY_ASSIGN(const Catalog catalog, load_catalog_from_file(args.path(1)));
  return install_and_print(args, catalog);
}

Status run_install_catalog_from_url(const CommandArgs& args) {
  VQ_TRY_ASSIGN(const Catalog catalog, load_catalog_from_url(args.text(1)));
  // The cache is filled (and pruned to the plan) before the install looks
  // into it; the install then verifies every artifact again.
  VQ_TRY(download_planned_artifacts(catalog, args.path(2), args.mod_ids));
  return install_and_print(args, catalog);
}

Status run_repair_catalog(const CommandArgs& args) {
  VQ_TRY_ASSIGN(const Catalog catalog, load_catalog_from_file(args.path(1)));
  VQ_TRY_ASSIGN(CatalogRepairReport report,
                repair_catalog(args.path(0), catalog, args.path(2), args.mod_ids));
  print_json_pretty(write_catalog_repair_report_json(report));
  return Ok{};
}

Status run_repair_catalog_from_url(const CommandArgs& args) {
  // The URL is handed on whole, unlike in the install from a URL: loading the catalog happens
  // inside the call, so this function never holds a Catalog.
  VQ_TRY_ASSIGN(CatalogRepairReport report,
                repair_catalog_from_url(args.path(0), args.text(1), args.path(2), args.mod_ids));
  print_json_pretty(write_catalog_repair_report_json(report));
  return Ok{};
}

}  // namespace vq::cli
