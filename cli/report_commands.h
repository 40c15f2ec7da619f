// Commands that report on manager releases, available updates, support data
// and publishing contracts. The release, update and support commands pass
// the running manager version and the platform id (default "windows-x64")
// on to their operations.
#pragma once

#include <filesystem>
#include <string_view>

#include "cli/commands.h"
#include "core/catalog/support_report.h"
#include "core/catalog/update_checks.h"

namespace vq::cli {

Status run_manager_release(const CommandArgs& args);      // release path; platform id
Status run_manager_release_url(const CommandArgs& args);  // release URL; platform id
// game root, catalog path, release path; platform id
Status run_update_checks(const CommandArgs& args);
// game root, catalog URL, release URL; platform id
Status run_update_checks_url(const CommandArgs& args);
// game root, catalog path, release path; platform id
Status run_support_report(const CommandArgs& args);
// game root, catalog URL, release URL; platform id
Status run_support_report_url(const CommandArgs& args);
Status run_publishing_contract(const CommandArgs& args);      // contract path
Status run_publishing_contract_url(const CommandArgs& args);  // contract URL

// The operation chains of the update and support commands. The URL form of
// the update check stops at the first failing load (the release is not
// fetched after the catalog failed); the support report always loads both
// and keeps each outcome.
Result<UpdateChecksReport> run_update_checks_from_files(const std::filesystem::path& game_root,
                                                        const std::filesystem::path& catalog_path,
                                                        const std::filesystem::path& release_path,
                                                        std::string_view platform_id);
Result<UpdateChecksReport> run_update_checks_from_urls(const std::filesystem::path& game_root,
                                                       std::string_view catalog_url,
                                                       std::string_view release_url,
                                                       std::string_view platform_id);
SupportReport run_support_report_from_files(const std::filesystem::path& game_root,
                                            const std::filesystem::path& catalog_path,
                                            const std::filesystem::path& release_path,
                                            std::string_view platform_id);
SupportReport run_support_report_from_urls(const std::filesystem::path& game_root,
                                           std::string_view catalog_url,
                                           std::string_view release_url,
                                           std::string_view platform_id);

}  // namespace vq::cli
