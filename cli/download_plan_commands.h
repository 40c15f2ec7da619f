// The command that prints which artifacts a catalog selection needs and
// which of them the download cache already holds.
#pragma once

#include "cli/commands.h"

namespace vq::cli {

// catalog URL (text), download cache directory (path); mod ids
Status run_download_plan_from_url(const CommandArgs& args);

}  // namespace vq::cli
