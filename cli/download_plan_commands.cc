#include "cli/download_plan_commands.h"

#include "cli/output.h"
#include "core/catalog/download_plan.h"
#include "core/model/documents/catalog.h"
#include "core/net/url_documents.h"

namespace vq::cli {

// Plans only: nothing is downloaded, created or removed, also when the cache
// folder does not exist yet.
Status run_download_plan_from_url(const CommandArgs& args) {
  VQ_TRY_ASSIGN(Catalog catalog, load_catalog_from_url(args.text(0)));
  VQ_TRY_ASSIGN(DownloadPlan plan, plan_catalog_downloads(catalog, args.path(1), args.mod_ids));
  print_json_pretty(write_download_plan_json(plan));
  return Ok{};
}

}  // namespace vq::cli
