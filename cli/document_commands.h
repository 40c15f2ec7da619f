// Commands that load one document, validate it and print it back.
#pragma once

#include "cli/commands.h"

namespace vq::cli {

Status run_manifest(const CommandArgs& args);     // mod directory
Status run_catalog(const CommandArgs& args);      // catalog path
Status run_catalog_url(const CommandArgs& args);  // catalog URL
Status run_runtime(const CommandArgs& args);      // runtime profile path

}  // namespace vq::cli
