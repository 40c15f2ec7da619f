// The publishing-contract smoke report: a publishing-validation contract,
// read and validated, checked against what this manager implements and
// summarised. A contract that fails validation is an error, never a report.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/documents/publishing_contract.h"
#include "core/model/json_value.h"

namespace vq {

inline constexpr std::string_view kPublishingContractSmokeSchema =
    "vqmodmanager.publishing-contract-smoke.v1";

struct PublishingContractSmokeReport {
  std::string schema{kPublishingContractSmokeSchema};
  std::string contract_schema;
  std::string target_game_build;
  std::string framework_version;
  std::vector<std::string> manager_checks;  // contract order
  bool ok = true;

  friend bool operator==(const PublishingContractSmokeReport&,
                         const PublishingContractSmokeReport&) = default;
};

// The ids of the checks the manager owns, in contract order.
std::vector<std::string> collect_manager_check_ids(
    std::span<const PublishingValidationCheck> checks);

// Validates the contract, then reports it.
Result<PublishingContractSmokeReport> build_publishing_contract_smoke_report(
    const PublishingValidationContract& contract);

// Reads the file (Io with the path), parses it strictly (InvalidJson with the
// path) and reports it.
Result<PublishingContractSmokeReport> check_publishing_contract_from_file(
    const std::filesystem::path& path);
// Fetches the URL (file://, http:// or https://; the fetch's errors
// unchanged), parses it strictly (InvalidJson with the URL text as path) and
// reports it.
Result<PublishingContractSmokeReport> check_publishing_contract_from_url(std::string_view url);

JsonValue write_publishing_contract_smoke_report_json(const PublishingContractSmokeReport& report);

}  // namespace vq
