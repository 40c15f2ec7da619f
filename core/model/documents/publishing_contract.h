// The publishing-validation contract: the checks the mod publishing pipeline
// runs before a mod is published, and what every mod must declare about the
// framework. The manager reads one to confirm that it agrees with it: the
// contract's manager-owned checks must be exactly those the manager
// implements. Read and validated only; nothing writes a contract.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/model/json_reader.h"
#include "core/model/record_reader.h"

namespace vq {

inline constexpr std::string_view kPublishingContractSchema = "velquarra.publishing-validation.v1";

// The publishing checks that this manager implements.
inline constexpr std::array<std::string_view, 1> kImplementedManagerChecks = {
    "manager_catalog_parse"};

enum class CheckOwner { framework, portal, manager };
inline constexpr EnumVariant<CheckOwner> kCheckOwners[] = {
    {"framework", CheckOwner::framework},
    {"portal", CheckOwner::portal},
    {"manager", CheckOwner::manager},
};

struct PublishingFrameworkDependencyPolicy {
  std::string required_dependency_id;
  std::string recommended_constraint;
  bool load_after_required = false;

  friend bool operator==(const PublishingFrameworkDependencyPolicy&,
                         const PublishingFrameworkDependencyPolicy&) = default;
};

struct PublishingValidationCheck {
  std::string id;
  std::string phase;
  CheckOwner owner = CheckOwner::framework;
  std::string severity;
  std::string summary;
  std::string tooling;
  std::vector<std::string> inputs;
  std::string failure_code;

  friend bool operator==(const PublishingValidationCheck&,
                         const PublishingValidationCheck&) = default;
};

struct PublishingValidationContract {
  std::string schema;
  std::string generated_at;
  std::string target_game_build;
  std::string framework_version;
  PublishingFrameworkDependencyPolicy framework_dependency_policy;
  std::vector<PublishingValidationCheck> checks;

  friend bool operator==(const PublishingValidationContract&,
                         const PublishingValidationContract&) = default;
};

const RecordDecl<PublishingFrameworkDependencyPolicy>& framework_dependency_policy_decl();
const RecordDecl<PublishingValidationCheck>& validation_check_decl();
const RecordDecl<PublishingValidationContract>& publishing_contract_decl();

JsonRead<PublishingValidationContract> read_publishing_contract(JsonReader& reader);
JsonRead<PublishingFrameworkDependencyPolicy> read_framework_dependency_policy(JsonReader& reader);
JsonRead<PublishingValidationCheck> read_validation_check(JsonReader& reader);
JsonRead<std::vector<PublishingValidationCheck>> read_validation_check_list(JsonReader& reader);

// InvalidCatalog "publishing validation check id is empty" / "invalid
// publishing validation check id: {}": 2 to 64 bytes, a lower-case letter
// followed by lower-case letters, digits or "_".
Status validate_check_id(std::string_view id);

// The first rule the contract breaks, checked in a fixed order.
Status validate_publishing_contract(const PublishingValidationContract& contract);

}  // namespace vq
