/*
 * Turns a publishing-validation contract from JSON into structs and then tests whether its content
 * is acceptable, as two separate stages. The record tables nest, with the contract table pulling
 * in the policy and check tables, and the readers hand them to read_record, which settles field
 * names and types only. Phase and severity are read as plain text, so a contract that parsed may
 * still hold unsupported words. validate_publishing_contract therefore has to run after reading.
 * It stops at the first broken rule, going from the header fields to the framework policy, then
 * through the checks in list order, and last to manager checks that are absent.
 */
#include "core/model/documents/publishing_contract.h"

#include <algorithm>
#include <set>

#include "core/model/documents/mod_manifest.h"
#include "core/model/errors.h"
#include "core/model/rules.h"

namespace vq {
namespace {

// Compared byte for byte, so "Package" is refused. Because the field is read as text, an unknown
// phase is reported by validate_check and not as a JSON reading error.
constexpr std::string_view kCheckPhases[] = {"package",  "catalog",    "manager",
                                             "artifact", "dependency", "moderation"};
constexpr std::string_view kCheckSeverities[] = {"error", "warning"};

// N is deduced from the array, so a word can be added to a table without changing a count
// elsewhere.
template <std::size_t N>
bool is_one_of(std::string_view value, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), value) != std::end(names);
}

bool is_implemented_manager_check(std::string_view id) {
  return std::find(kImplementedManagerChecks.begin(), kImplementedManagerChecks.end(), id) !=
         kImplementedManagerChecks.end();
}

// The caller checks the id first, since the inputs message quotes it. The order of the tests
// decides which error a check with several faults gives.
Status validate_check(const PublishingValidationCheck& check) {
  if (!is_one_of(check.phase, kCheckPhases)) {
    return invalid_catalog("unsupported publishing validation check phase: " + check.phase);
  }
  if (!is_one_of(check.severity, kCheckSeverities)) {
    return invalid_catalog("unsupported publishing validation check severity: " + check.severity);
  }
  VQ_TRY(require_non_empty("publishing validation check summary", check.summary));
  VQ_TRY(require_non_empty("publishing validation check tooling", check.tooling));
  // A failure code follows the same grammar as a check id and shares its messages: an empty code
  // is reported as "publishing validation check id is empty".
  VQ_TRY(validate_check_id(check.failure_code));
  // An empty list and a list with one blank entry end in the same error, so {"listing", "  "}
  // fails just as {} does.
  if (check.inputs.empty() ||
      std::any_of(check.inputs.begin(), check.inputs.end(),
                  [](const std::string& input) { return is_blank(input); })) {
    return invalid_catalog("publishing validation check inputs are empty: " + check.id);
  }
  return Ok{};
}

}  // namespace

const RecordDecl<PublishingFrameworkDependencyPolicy>& framework_dependency_policy_decl() {
  using P = PublishingFrameworkDependencyPolicy;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The order of the fields is part of the format, because a record may also be given as a
  // JSON array whose values are matched by position.
  static const RecordDecl<P> decl(
      "PublishingFrameworkDependencyPolicy",
      {
          required_field("requiredDependencyId", &P::required_dependency_id, text()),
          required_field("recommendedConstraint", &P::recommended_constraint, text()),
          required_field("loadAfterRequired", &P::load_after_required, boolean()),
      });
  return decl;
}

const RecordDecl<PublishingValidationCheck>& validation_check_decl() {
  using C = PublishingValidationCheck;
  // Only owner goes through an enumeration here, so an unknown owner already fails while reading,
  // whereas an unknown phase or severity gets through to validation.
  static const RecordDecl<C> decl("PublishingValidationCheck",
                                  {
                                      required_field("id", &C::id, text()),
                                      required_field("phase", &C::phase, text()),
                                      required_field("owner", &C::owner, enumeration(kCheckOwners)),
                                      required_field("severity", &C::severity, text()),
                                      required_field("summary", &C::summary, text()),
                                      required_field("tooling", &C::tooling, text()),
                                      required_field("inputs", &C::inputs, list(text())),
                                      required_field("failureCode", &C::failure_code, text()),
                                  });
  return decl;
}

const RecordDecl<PublishingValidationContract>& publishing_contract_decl() {
  using D = PublishingValidationContract;
  static const RecordDecl<D> decl(
      "PublishingValidationContract",
      {
          required_field("schema", &D::schema, text()),
          required_field("generatedAt", &D::generated_at, text()),
          required_field("targetGameBuild", &D::target_game_build, text()),
          required_field("frameworkVersion", &D::framework_version, text()),
          required_field("frameworkDependencyPolicy", &D::framework_dependency_policy,
                         record(framework_dependency_policy_decl())),
          required_field("checks", &D::checks, list(record(validation_check_decl()))),
      });
  return decl;
}

JsonRead<PublishingValidationContract> read_publishing_contract(JsonReader& reader) {
  return read_record(reader, publishing_contract_decl());
}
JsonRead<PublishingFrameworkDependencyPolicy> read_framework_dependency_policy(JsonReader& reader) {
  return read_record(reader, framework_dependency_policy_decl());
}
JsonRead<PublishingValidationCheck> read_validation_check(JsonReader& reader) {
  return read_record(reader, validation_check_decl());
}
JsonRead<std::vector<PublishingValidationCheck>> read_validation_check_list(JsonReader& reader) {
  std::vector<PublishingValidationCheck> checks;
  // Reads a bare array of checks with no contract around it. On an error the checks gathered so
  // far are dropped with the local vector.
  if (!list(record(validation_check_decl())).read(reader, checks)) return reader.take_error();
  return checks;
}

Status validate_check_id(std::string_view id) {
  if (id.empty()) return invalid_catalog("publishing validation check id is empty");
  // Plain range comparisons keep the rule to ASCII whatever the locale. "a" fails on its length,
  // "1a" on its first byte, and "a1_b" passes.
  bool ok = id.size() >= 2 && id.size() <= 64 && id[0] >= 'a' && id[0] <= 'z';
  // The early return for an empty id is needed here: substr(1) on an empty view throws
  // std::out_of_range.
  for (char c : id.substr(1)) {
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  }
  if (!ok) return invalid_catalog("invalid publishing validation check id: " + std::string(id));
  return Ok{};
}

Status validate_publishing_contract(const PublishingValidationContract& contract) {
  if (contract.schema != kPublishingContractSchema) {
    return invalid_catalog("unsupported publishing validation contract schema: " + contract.schema);
  }
  VQ_TRY(require_non_empty("publishing validation generatedAt", contract.generated_at));
  VQ_TRY(validate_game_build(contract.target_game_build));
  VQ_TRY(validate_version(contract.framework_version));

  const PublishingFrameworkDependencyPolicy& policy = contract.framework_dependency_policy;
  if (policy.required_dependency_id != kFrameworkModId) {
    return invalid_catalog("publishing validation contract must require velquarra.framework");
  }
  // The constraint is compared as text and not as a version range. Version "1.2.3-rc.1" needs
  // exactly ">=1.2.3-rc.1", and ">= 1.2.3" fails for "1.2.3" because of the space.
  const std::string expected_constraint = ">=" + contract.framework_version;
  if (policy.recommended_constraint != expected_constraint) {
    return invalid_catalog("publishing validation framework constraint must be " +
                           expected_constraint);
  }
  if (!policy.load_after_required) {
    return invalid_catalog(
        "publishing validation contract must require loadAfter for the framework");
  }
  if (contract.checks.empty())
    return invalid_catalog("publishing validation contract contains no checks");

  // Both sets hold views into the strings of contract.checks, which is valid because the contract
  // is not changed while they exist.
  std::set<std::string_view> ids;
  std::set<std::string_view> manager_checks;
  for (const PublishingValidationCheck& check : contract.checks) {
    VQ_TRY(validate_check_id(check.id));
    // insert reports false for an id already present. Ids are unique across all owners, not just
    // within one.
    if (!ids.insert(check.id).second) {
      return invalid_catalog("duplicate publishing validation check id: " + check.id);
    }
    VQ_TRY(validate_check(check));
    if (check.owner == CheckOwner::manager) {
      // This is one half of the match between the contract and the manager: no manager-owned check
      // may be unknown here. The loop after this one tests the other direction.
      if (!is_implemented_manager_check(check.id)) {
        return invalid_catalog("manager does not implement publishing validation check: " +
                               check.id);
      }
      manager_checks.insert(check.id);
    }
  }
  // Runs only once every check has passed, so a faulty check is reported before an absent one.
  // Only manager-owned ids are in the set, so "manager_catalog_parse" owned by the portal still
  // counts as missing.
  for (std::string_view implemented : kImplementedManagerChecks) {
    if (!manager_checks.contains(implemented)) {
      return invalid_catalog("publishing validation contract is missing manager check: " +
                             std::string(implemented));
    }
  }
  return Ok{};
}

}  // namespace vq
