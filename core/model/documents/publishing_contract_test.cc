/*
 * Tests reading and validating publishing contracts, starting from one valid JSON text. Most cases
 * parse that text afresh, let a small lambda break one or two things, and compare the whole error
 * text, so rewording a message in the validator means changing the tables here. Separate tables
 * cover JSON reading errors, single rules, and which of two broken rules is reported. The cases
 * reach checks by position, so 0 must stay the framework's check, 1 the portal's and 2 the
 * manager's. The last test follows a validation error on into the error report.
 */
#include "core/model/documents/publishing_contract.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/documents/testing_errors.h"
#include "core/model/error_report.h"

namespace vq {
namespace {

using testing::error_text;
using testing::read_error;

// Valid as a whole, and it mixes the accepted notations: an owner as a plain word, an owner as
// {"portal": null}, and a whole check as an array of eight values in field order. frameworkVersion
// and recommendedConstraint have to be changed together, or nearly every validation case will
// report the constraint instead.
constexpr const char* kContract = R"({
  "schema": "velquarra.publishing-validation.v1",
  "generatedAt": "2024-06-01",
  "targetGameBuild": "18342117",
  "frameworkVersion": "1.2.3",
  "frameworkDependencyPolicy": {
    "requiredDependencyId": "velquarra.framework",
    "recommendedConstraint": ">=1.2.3",
    "loadAfterRequired": true
  },
  "checks": [
    {"id": "framework_manifest_schema", "phase": "package", "owner": "framework",
     "severity": "error", "summary": "Manifest matches the schema", "tooling": "vqpack lint",
     "inputs": ["manifest.json"], "failureCode": "manifest_schema_invalid"},
    {"id": "portal_moderation", "phase": "moderation", "owner": {"portal": null},
     "severity": "warning", "summary": "Moderator review", "tooling": "portal",
     "inputs": ["listing", "screenshots"], "failureCode": "moderation_pending"},
    ["manager_catalog_parse", "catalog", "manager", "error", "Catalog parses in the manager",
     "vqmodmanager catalog", ["catalog.json"], "catalog_parse_failed"]
  ]
})";

// Uses EXPECT_TRUE because the ASSERT macros can only be used in functions that return void. If
// the text stops parsing, the failure is recorded with the reader's message and a default contract
// is returned.
PublishingValidationContract contract() {
  auto c = read_record_document(kContract, publishing_contract_decl());
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : format_json_read_error(c.error()));
  return c.ok() ? *c : PublishingValidationContract{};
}

// Copies the framework's check, which passes every test of its own, so that the given id and owner
// are the only things a case can trip over.
PublishingValidationCheck extra_check(std::string id, CheckOwner owner) {
  PublishingValidationCheck check = contract().checks[0];
  check.id = std::move(id);
  check.owner = owner;
  return check;
}

TEST(PublishingContractTest, ContractReadsAndValidates) {
  const PublishingValidationContract c = contract();
  // ASSERT rather than EXPECT, since the lines below index into the list and must not run on a
  // shorter one.
  ASSERT_EQ(c.checks.size(), 3u);
  // Shows that the object form {"portal": null} gives the same value as a plain word would.
  EXPECT_EQ(c.checks[1].owner, CheckOwner::portal);
  EXPECT_EQ(c.checks[2].owner, CheckOwner::manager);
  // This check was written as an array, so a correct list here means that its seventh value landed
  // in inputs.
  EXPECT_EQ(c.checks[2].inputs, (std::vector<std::string>{"catalog.json"}));
  EXPECT_EQ(error_text(validate_publishing_contract(c)), "ok");
}

TEST(PublishingContractTest, ReadingErrors) {
  // The inside of a check object, without braces and without an owner. Each case adds the braces
  // and its own ending, so adding only "}" gives the missing owner error.
  const std::string check =
      R"("id": "ab", "phase": "package", "severity": "error", "summary": "s", "tooling": "t",
         "inputs": ["i"], "failureCode": "ab")";
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {R"(["velquarra.publishing-validation.v1", "g", "1", "1.2.3", ["velquarra.framework",
          ">=1.2.3", true]])",
       "invalid length 5, expected struct PublishingValidationContract with 6 elements"},
      {R"({"schema": "s", "generatedAt": "g", "targetGameBuild": "1", "frameworkVersion": "1.0.0",
          "frameworkDependencyPolicy": ["velquarra.framework", ">=1.0.0"], "checks": []})",
       "invalid length 2, expected struct PublishingFrameworkDependencyPolicy with 3 elements"},
      {R"({"schema": "s", "generatedAt": "g", "targetGameBuild": "1", "frameworkVersion": "1.0.0",
          "checks": []})",
       "missing field `frameworkDependencyPolicy`"},
      {R"({"schema": null})", "invalid type: null, expected a string"},
      {R"({"schema": "s", "generatedAt": "g", "targetGameBuild": "1", "frameworkVersion": "1.0.0",
          "frameworkDependencyPolicy": {"requiredDependencyId": "x", "recommendedConstraint": "y",
          "loadAfterRequired": true, "extra": 1}, "checks": []})",
       "unknown field `extra`, expected one of `requiredDependencyId`, `recommendedConstraint`, "
       "`loadAfterRequired`"},
  };
  // These errors come from reading alone, which is why schema "s" is no problem here. Array forms
  // are judged by their length: five values where the contract has six, two where the policy has
  // three. A wrong type is reported as soon as it is met, so {"schema": null} does not complain
  // about the fields that are absent.
  for (const Case& c : cases) {
    EXPECT_EQ(read_error(c.text, publishing_contract_decl()), c.error) << c.text;
  }
  // A second table, because these texts are read as single checks through the check's own record
  // table.
  struct CheckCase {
    std::string text;
    const char* error;
  } check_cases[] = {
      {"{" + check + R"(, "owner": "Manager"})",
       "unknown variant `Manager`, expected one of `framework`, `portal`, `manager`"},
      {"{" + check + R"(, "owner": 1})", "expected value"},
      {"{" + check + R"(, "owner": {"manager": 1}})", "invalid type: integer `1`, expected unit"},
      {"{" + check + "}", "missing field `owner`"},
      {"{" + check + R"(, "owner": "portal", "inputs": null})", "duplicate field `inputs`"},
      {R"({"id": "ab", "owner": "portal", "inputs": null})",
       "invalid type: null, expected a sequence"},
      {R"(["ab", "package", "portal", "error", "s", "t", ["i"]])",
       "invalid length 7, expected struct PublishingValidationCheck with 8 elements"},
      {"{" + check + R"(, "owner": "portal", "Id": "x"})",
       "unknown field `Id`, expected one of `id`, `phase`, `owner`, `severity`, `summary`, "
       "`tooling`, `inputs`, `failureCode`"},
  };
  // A repeated field is refused before its value is looked at: the second "inputs": null gives the
  // duplicate error, while a first "inputs": null gives the type error. Names and variants are
  // case-sensitive, so "Id" and "Manager" are both unknown.
  for (const CheckCase& c : check_cases) {
    EXPECT_EQ(read_error(c.text, validation_check_decl()), c.error) << c.text;
  }
}

TEST(PublishingContractTest, CheckIdRule) {
  // Includes both ends of the allowed length, 2 and 64 bytes.
  for (const std::string& id :
       std::vector<std::string>{"ab", "a1_b", "manager_catalog_parse", std::string(64, 'a')}) {
    EXPECT_EQ(error_text(validate_check_id(id)), "ok") << id;
  }
  EXPECT_EQ(error_text(validate_check_id("")),
            "InvalidCatalog: publishing validation check id is empty");
  // One byte outside each end, 1 and 65, then a wrong first character and characters that are not
  // allowed. " ab" and "ab " show that spaces are not trimmed.
  for (const std::string& id : std::vector<std::string>{"a", "1a", "Ab", "a-b", "a.b", " ab", "ab ",
                                                        std::string(65, 'a')}) {
    EXPECT_EQ(error_text(validate_check_id(id)),
              "InvalidCatalog: invalid publishing validation check id: " + id)
        << id;
  }
}

TEST(PublishingContractTest, EachRuleReportsItsError) {
  using C = PublishingValidationContract;
  // The name is used only to label a failure. An error of "ok" marks a change that must still
  // validate.
  struct Case {
    const char* name;
    // std::function lets lambdas of different types share one array. Each gets a contract it may
    // change freely.
    std::function<void(C&)> change;
    std::string error;
  } cases[] = {
      {"schema", [](C& c) { c.schema = "velquarra.publishing-validation.v2"; },
       "InvalidCatalog: unsupported publishing validation contract schema: "
       "velquarra.publishing-validation.v2"},
      {"generatedAt blank", [](C& c) { c.generated_at = "  "; },
       "InvalidCatalog: publishing validation generatedAt is empty"},
      {"generatedAt any text", [](C& c) { c.generated_at = "yesterday"; }, "ok"},
      {"empty game build", [](C& c) { c.target_game_build = ""; },
       "InvalidManifest: invalid targetGameBuild: "},
      {"framework version", [](C& c) { c.framework_version = "1.2"; },
       "InvalidManifest: invalid version: 1.2"},
      {"dependency id case",
       [](C& c) { c.framework_dependency_policy.required_dependency_id = "Velquarra.framework"; },
       "InvalidCatalog: publishing validation contract must require velquarra.framework"},
      {"constraint with space",
       [](C& c) { c.framework_dependency_policy.recommended_constraint = ">= 1.2.3"; },
       "InvalidCatalog: publishing validation framework constraint must be >=1.2.3"},
      {"constraint shorter",
       [](C& c) { c.framework_dependency_policy.recommended_constraint = ">=1.2"; },
       "InvalidCatalog: publishing validation framework constraint must be >=1.2.3"},
      {"constraint caret",
       [](C& c) { c.framework_dependency_policy.recommended_constraint = "^1.2.3"; },
       "InvalidCatalog: publishing validation framework constraint must be >=1.2.3"},
      {"constraint keeps the suffix",
       [](C& c) {
         // The suffix belongs to the expected text, so the expected constraint becomes
         // ">=1.2.3-rc.1" and the shorter one is refused.
         c.framework_version = "1.2.3-rc.1";
         c.framework_dependency_policy.recommended_constraint = ">=1.2.3";
       },
       "InvalidCatalog: publishing validation framework constraint must be >=1.2.3-rc.1"},
      {"constraint with suffix",
       [](C& c) {
         // The counterpart of the case above: with both fields changed alike the contract passes,
         // which also shows that a version may carry a suffix such as "-rc.1".
         c.framework_version = "1.2.3-rc.1";
         c.framework_dependency_policy.recommended_constraint = ">=1.2.3-rc.1";
       },
       "ok"},
      {"load after", [](C& c) { c.framework_dependency_policy.load_after_required = false; },
       "InvalidCatalog: publishing validation contract must require loadAfter for the framework"},
      {"no checks", [](C& c) { c.checks.clear(); },
       "InvalidCatalog: publishing validation contract contains no checks"},
      {"check id", [](C& c) { c.checks[1].id = "Portal"; },
       "InvalidCatalog: invalid publishing validation check id: Portal"},
      {"duplicate id across owners", [](C& c) { c.checks[1].id = c.checks[0].id; },
       "InvalidCatalog: duplicate publishing validation check id: framework_manifest_schema"},
      {"phase case", [](C& c) { c.checks[0].phase = "Package"; },
       "InvalidCatalog: unsupported publishing validation check phase: Package"},
      {"severity case", [](C& c) { c.checks[0].severity = "Error"; },
       "InvalidCatalog: unsupported publishing validation check severity: Error"},
      {"summary", [](C& c) { c.checks[0].summary = "\t"; },
       "InvalidCatalog: publishing validation check summary is empty"},
      {"tooling", [](C& c) { c.checks[0].tooling = ""; },
       "InvalidCatalog: publishing validation check tooling is empty"},
      {"empty failure code", [](C& c) { c.checks[0].failure_code = ""; },
       "InvalidCatalog: publishing validation check id is empty"},
      {"bad failure code", [](C& c) { c.checks[0].failure_code = "E42"; },
       "InvalidCatalog: invalid publishing validation check id: E42"},
      {"no inputs", [](C& c) { c.checks[1].inputs.clear(); },
       "InvalidCatalog: publishing validation check inputs are empty: portal_moderation"},
      {"blank input",
       [](C& c) {
         // One good entry does not make up for a blank one.
         c.checks[1].inputs = {"listing", "  "};
       },
       "InvalidCatalog: publishing validation check inputs are empty: portal_moderation"},
      {"second manager check",
       [](C& c) { c.checks.push_back(extra_check("manager_extra", CheckOwner::manager)); },
       "InvalidCatalog: manager does not implement publishing validation check: manager_extra"},
      {"no manager check", [](C& c) { c.checks.pop_back(); },
       "InvalidCatalog: publishing validation contract is missing manager check: "
       "manager_catalog_parse"},
      {"manager check owned by the portal", [](C& c) { c.checks[2].owner = CheckOwner::portal; },
       "InvalidCatalog: publishing validation contract is missing manager check: "
       "manager_catalog_parse"},
      {"manager check owned by the framework",
       [](C& c) { c.checks[2].owner = CheckOwner::framework; },
       "InvalidCatalog: publishing validation contract is missing manager check: "
       "manager_catalog_parse"},
  };
  // Every case starts from a newly parsed valid contract, so no change leaks into the next and the
  // error can only come from the case's own change. A date is tested only for being blank, which
  // is why "yesterday" passes. Moving the manager's check to another owner leaves all the checks
  // valid by themselves, so those cases fail only in the validator's final loop.
  for (const Case& c : cases) {
    PublishingValidationContract contract_copy = contract();
    c.change(contract_copy);
    EXPECT_EQ(error_text(validate_publishing_contract(contract_copy)), c.error) << c.name;
  }
}

TEST(PublishingContractTest, FirstRuleWinsWhereTwoFaultsMeet) {
  using C = PublishingValidationContract;
  // Each case breaks two rules at once, and the expected error shows which is tested first.
  // Reordering statements in the validator can fail these cases while the single-rule cases still
  // pass.
  struct Case {
    const char* name;
    std::function<void(C&)> change;
    std::string error;
  } cases[] = {
      {"schema before empty checks",
       [](C& c) {
         // The schema is the first thing tested, so the empty list is never reached.
         c.schema = "x";
         c.checks.clear();
       },
       "InvalidCatalog: unsupported publishing validation contract schema: x"},
      {"game build before version",
       [](C& c) {
         // Both faults give an InvalidManifest error, so only the field named in the message tells
         // them apart.
         c.target_game_build = "x";
         c.framework_version = "y";
       },
       "InvalidManifest: invalid targetGameBuild: x"},
      // Only after every check passed its own tests is the missing one named.
      {"bad last check before missing manager check",
       [](C& c) {
         // The owner change would leave the manager's check missing, but the severity fault stops
         // the loop at the third check, before absent checks are looked for.
         c.checks[2].owner = CheckOwner::portal;
         c.checks[2].severity = "fatal";
       },
       "InvalidCatalog: unsupported publishing validation check severity: fatal"},
      {"inputs before the manager test",
       [](C& c) {
         // The added check is not one the manager implements. Its empty inputs are still reported
         // first, because a check's own fields are tested before its owner.
         c.checks.push_back(extra_check("manager_extra", CheckOwner::manager));
         c.checks.back().inputs.clear();
       },
       "InvalidCatalog: publishing validation check inputs are empty: manager_extra"},
      {"failure code before inputs",
       [](C& c) {
         // "X" breaks the id grammar through its upper-case letter, and the failure code is tested
         // just before the inputs.
         c.checks[0].failure_code = "X";
         c.checks[0].inputs.clear();
       },
       "InvalidCatalog: invalid publishing validation check id: X"},
      {"duplicate before phase",
       [](C& c) {
         // Ids are entered into the set of those seen before the other fields are tested, so the
         // phase "x" is not reached.
         c.checks[1].id = c.checks[0].id;
         c.checks[1].phase = "x";
       },
       "InvalidCatalog: duplicate publishing validation check id: framework_manifest_schema"},
  };
  // Parses again for each case, as the changes are destructive and some remove checks.
  for (const Case& c : cases) {
    PublishingValidationContract contract_copy = contract();
    c.change(contract_copy);
    EXPECT_EQ(error_text(validate_publishing_contract(contract_copy)), c.error) << c.name;
  }
}

// The code in an error report can depend on the wording of the message and not just on the kind of
// error, so text quoted from a contract may affect it.
TEST(PublishingContractTest, ReportCodeFollowsTheWordsOfTheMessage) {
  PublishingValidationContract c = contract();
  c.checks.push_back(extra_check("missing_dependency_scan", CheckOwner::manager));
  Status status = validate_publishing_contract(c);
  // ASSERT is needed because the lines below ask the status for its error.
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(error_text(status),
            "InvalidCatalog: manager does not implement publishing validation check: "
            "missing_dependency_scan");
  // The status is InvalidCatalog, and the words for this code appear in its message only through
  // the check id "missing_dependency_scan".
  EXPECT_EQ(build_error_report(status.error()).code, "missing-dependency");

  // Starting again from a valid contract removes the added check. The empty game build then gives
  // an InvalidManifest error, which the report turns into "invalid-manifest".
  c = contract();
  c.target_game_build = "";
  status = validate_publishing_contract(c);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(build_error_report(status.error()).code, "invalid-manifest");
}

}  // namespace
}  // namespace vq
