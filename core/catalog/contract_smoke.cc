/*
 * Turns a publishing-validation contract from a file or a URL into a short report. Both entry
 * points parse the text into a contract and hand it to build_publishing_contract_smoke_report,
 * which validates before it copies a field. Failures in reading, parsing or validation therefore
 * come back as errors, and a report built here stands for a contract that passed. The JSON writer
 * serialises a report as it is and checks nothing.
 */
#include "core/catalog/contract_smoke.h"

#include "core/model/documents/document_file.h"
#include "core/model/record_reader.h"
#include "core/net/fetch.h"
#include "os/utf.h"

namespace vq {

std::vector<std::string> collect_manager_check_ids(
    std::span<const PublishingValidationCheck> checks) {
  std::vector<std::string> ids;
  for (const PublishingValidationCheck& check : checks) {
    if (check.owner == CheckOwner::manager) ids.push_back(check.id);
  }
  return ids;
}

Result<PublishingContractSmokeReport> build_publishing_contract_smoke_report(
    const PublishingValidationContract& contract) {
  VQ_TRY(validate_publishing_contract(contract));
  PublishingContractSmokeReport report;
  report.contract_schema = contract.schema;
  report.target_game_build = contract.target_game_build;
  report.framework_version = contract.framework_version;
  report.manager_checks = collect_manager_check_ids(contract.checks);
  report.ok = true;
  return report;
}

Result<PublishingContractSmokeReport> check_publishing_contract_from_file(
    const std::filesystem::path& path) {
  VQ_TRY_ASSIGN(PublishingValidationContract contract,
                read_record_file(path, publishing_contract_decl()));
  return build_publishing_contract_smoke_report(contract);
}

Result<PublishingContractSmokeReport> check_publishing_contract_from_url(std::string_view url) {
  VQ_TRY_ASSIGN(std::string text, fetch_url_text(url));
  JsonRead<PublishingValidationContract> contract =
      read_record_document(text, publishing_contract_decl());
  // The parser is given only the text, so its error is wrapped here with the URL in the place of
  // the path. The file form needs no such step because read_record_file knows its path.
  if (!contract.ok())
    return invalid_json_error(os::path_from_utf8(url), std::move(contract).error());
  return build_publishing_contract_smoke_report(*contract);
}

JsonValue write_publishing_contract_smoke_report_json(const PublishingContractSmokeReport& report) {
  return JsonValue::object()
      .set("schema", report.schema)
      .set("contractSchema", report.contract_schema)
      .set("targetGameBuild", report.target_game_build)
      .set("frameworkVersion", report.framework_version)
      .set("managerChecks", list(text()).write(report.manager_checks))
      .set("ok", report.ok);
}

}  // namespace vq
