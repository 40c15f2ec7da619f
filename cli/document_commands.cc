/*
 * Loads one document from a folder, file or URL and prints it back as JSON. The output is written
 * from the parsed value and not copied from the source text, so it shows what the loader
 * understood. A load error returns before the print, so a document that fails to load produces no
 * JSON.
 */
#include "cli/document_commands.h"

#include "cli/output.h"
#include "core/model/documents/catalog.h"
#include "core/model/documents/mod_manifest.h"
#include "core/model/documents/runtime_profile.h"
#include "core/net/url_documents.h"

namespace vq::cli {

Status run_manifest(const CommandArgs& args) {
  VQ_TRY_ASSIGN(ModManifest manifest, load_mod_manifest_from_dir(args.path(0)));
  print_json_pretty(write_mod_manifest_json(manifest));
  return Ok{};
}

Status run_catalog(const CommandArgs& args) {
  VQ_TRY_ASSIGN(Catalog catalog, load_catalog_from_file(args.path(0)));
  print_json_pretty(write_catalog_json(catalog));
  return Ok{};
}

Status run_catalog_url(const CommandArgs& args) {
  VQ_TRY_ASSIGN(Catalog catalog, load_catalog_from_url(args.text(0)));
  print_json_pretty(write_catalog_json(catalog));
  return Ok{};
}

Status run_runtime(const CommandArgs& args) {
  VQ_TRY_ASSIGN(RuntimeProfile profile, load_runtime_profile_from_file(args.path(0)));
  print_json_pretty(write_runtime_profile_json(profile));
  return Ok{};
}

}  // namespace vq::cli
