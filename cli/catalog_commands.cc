/*
 * Joins a catalog with a game install and prints either the computed state or the launch plan
 * drawn from it as JSON. The four commands differ only in where the catalog comes from and which
 * of the two printers they end in. The catalog is positional 1 and is loaded first, so a catalog
 * that fails to load is reported before the game root, positional 0, is examined.
 */
#include "cli/catalog_commands.h"

#include "cli/output.h"
#include "core/catalog/catalog_state.h"
#include "core/catalog/launch_plan.h"
#include "core/model/documents/catalog.h"
#include "core/net/url_documents.h"

namespace vq::cli {
namespace {

Status print_catalog_state(const std::filesystem::path& game_root, const Catalog& catalog) {
  VQ_TRY_ASSIGN(CatalogState state, compute_catalog_state(game_root, catalog));
  print_json_pretty(write_catalog_state_json(state));
  return Ok{};
}

// Only the plan is printed, never the state it was planned from.
Status print_launch_plan(const std::filesystem::path& game_root, const Catalog& catalog) {
  VQ_TRY_ASSIGN(CatalogState state, compute_catalog_state(game_root, catalog));
  VQ_TRY_ASSIGN(LaunchPlan plan, plan_launch(state, catalog));
  print_json_pretty(write_launch_plan_json(plan));
  return Ok{};
}

}  // namespace

Status run_catalog_state(const CommandArgs& args) {
  VQ_TRY_ASSIGN(Catalog catalog, load_catalog_from_file(args.path(1)));
  return print_catalog_state(args.path(0), catalog);
}

Status run_catalog_state_url(const CommandArgs& args) {
  // The row declares the URL as Text, so it has to be read with text(1); path(1) would throw.
  VQ_TRY_ASSIGN(Catalog catalog, load_catalog_from_url(args.text(1)));
  return print_catalog_state(args.path(0), catalog);
}

Status run_launch_plan(const CommandArgs& args) {
  VQ_TRY_ASSIGN(Catalog catalog, load_catalog_from_file(args.path(1)));
  return print_launch_plan(args.path(0), catalog);
}

Status run_launch_plan_url(const CommandArgs& args) {
  VQ_TRY_ASSIGN(Catalog catalog, load_catalog_from_url(args.text(1)));
  return print_launch_plan(args.path(0), catalog);
}

}  // namespace vq::cli
