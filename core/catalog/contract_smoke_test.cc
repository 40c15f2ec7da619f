#include "core/catalog/contract_smoke.h"

#include <string>

#include <gtest/gtest.h>

#include "core/model/documents/testing_documents.h"
#include "core/model/documents/testing_errors.h"
#include "core/model/error_report.h"
#include "core/model/json_writer.h"
#include "tests/support/http_server.h"

namespace vq {
namespace {

// A contract whose checks end with `manager_checks` (each a whole check
// object, comma first).
std::string contract_text(const std::string& manager_checks,
                          const char* schema = "velquarra.publishing-validation.v1") {
  // The array already holds a framework-owned check, so an empty argument still gives well-formed
  // JSON and leaves out just the manager check.
  return std::string(R"({"schema": ")") + schema + R"(", "generatedAt": "2024-06-01",
  "targetGameBuild": "18342117", "frameworkVersion": "1.2.3",
  "frameworkDependencyPolicy": {"requiredDependencyId": "velquarra.framework",
    "recommendedConstraint": ">=1.2.3", "loadAfterRequired": true},
  "checks": [
    {"id": "framework_manifest_schema", "phase": "package", "owner": "framework",
     "severity": "error", "summary": "Manifest matches", "tooling": "vqpack lint",
     "inputs": ["manifest.json"], "failureCode": "manifest_schema_invalid"})" +
         manager_checks + "]}";
}

// The leading comma lets several of these be joined and passed to contract_text. Only the id and
// owner vary, so a case differs from the valid contract in ownership and order alone.
std::string manager_check(const char* id, const char* owner = "manager") {
  return std::string(R"(, {"id": ")") + id + R"(", "phase": "catalog", "owner": ")" + owner +
         R"(", "severity": "error", "summary": "s", "tooling": "t", "inputs": ["catalog.json"],
         "failureCode": "catalog_parse_failed"})";
}

// The keys stand in alphabetical order, not in the order the report writer sets them, and the
// comparison covers the whole text.
const char* kSmokeReport =
    R"({"contractSchema":"velquarra.publishing-validation.v1","frameworkVersion":"1.2.3",)"
    R"("managerChecks":["manager_catalog_parse"],"ok":true,)"
    R"("schema":"vqmodmanager.publishing-contract-smoke.v1","targetGameBuild":"18342117"})";

// The report as one compact line, or the error as "<code>: <message>"
// (without the path in the message, which varies by system, "@" + path).
std::string outcome(const Result<PublishingContractSmokeReport>& result) {
  // A successful result goes through the real JSON writer, so the valid cases of both forms also
  // cover the serialised report.
  if (result.ok()) return write_json_compact(write_publishing_contract_smoke_report_json(*result));
  const ErrorReport report = build_error_report(result.error());
  if (report.path) return report.code + " @" + *report.path;
  if (report.url) return report.code + " @" + *report.url;
  return report.code + ": " + report.message;
}

class ContractSmokeTest : public testing::DocumentFileTest {};

TEST_F(ContractSmokeTest, ManagerChecksAreCollectedInContractOrder) {
  // This contract has a second manager check, which validation refuses (see "second manager check"
  // in FileForm). The collector is therefore called directly on the parsed contract.
  auto contract = read_record_document(
      contract_text(manager_check("manager_catalog_parse") +
                    manager_check("portal_listing", "portal") + manager_check("manager_other")),
      publishing_contract_decl());
  ASSERT_TRUE(contract.ok());
  EXPECT_EQ(collect_manager_check_ids(contract->checks),
            (std::vector<std::string>{"manager_catalog_parse", "manager_other"}));
  EXPECT_TRUE(collect_manager_check_ids({}).empty());
}

TEST_F(ContractSmokeTest, FileForm) {
  const std::string missing_path = path_text(dir_ / "missing.json");
  struct Case {
    const char* name;
    std::string text;  // empty: no file is written
    std::string expected;
  } cases[] = {
      {"valid", contract_text(manager_check("manager_catalog_parse")), kSmokeReport},
      {"manager check among others",
       contract_text(manager_check("portal_moderation", "portal") +
                     manager_check("manager_catalog_parse") +
                     manager_check("framework_load_order", "framework")),
       kSmokeReport},
      {"second manager check",
       contract_text(manager_check("manager_catalog_parse") + manager_check("manager_extra")),
       "invalid-catalog: manager does not implement publishing validation check: manager_extra"},
      {"manager check missing", contract_text(""),
       "invalid-catalog: publishing validation contract is missing manager check: "
       "manager_catalog_parse"},
      {"other schema", contract_text(manager_check("manager_catalog_parse"), "x.v2"),
       "invalid-catalog: unsupported publishing validation contract schema: x.v2"},
      {"unknown key", R"({"schema": "velquarra.publishing-validation.v1", "extra": 1})",
       "invalid-json @" + path_text(dir_ / "contract.json")},
      {"trailing content", contract_text(manager_check("manager_catalog_parse")) + " {}",
       "invalid-json @" + path_text(dir_ / "contract.json")},
      {"not UTF-8", "{\"schema\": \"\xff\"}", "io-error @" + path_text(dir_ / "contract.json")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same contract.json, which is why the expected errors can share one
    // path.
    const os::Path path = write("contract.json", c.text);
    EXPECT_EQ(outcome(check_publishing_contract_from_file(path)), c.expected);
  }
  // The missing file is checked outside the loop because the loop writes a file before each call.
  EXPECT_EQ(outcome(check_publishing_contract_from_file(dir_ / "missing.json")),
            "missing-path @" + missing_path);
}

TEST_F(ContractSmokeTest, UrlForm) {
  const os::Path good = write("good.json", contract_text(manager_check("manager_catalog_parse")));
  const os::Path bad = write("bad.json", "{\"schema\": ");
  testing::TestHttpServer server;
  // Two targets get a route. /absent.json has none, and that is what makes the HTTP failure case
  // fail.
  server.route(
      "/contract.json",
      {200, {}, contract_text(manager_check("manager_catalog_parse")), std::nullopt, false});
  // The body is well-formed JSON but an array instead of an object, and it must be reported as
  // invalid JSON just like the truncated text in bad.json.
  server.route("/broken.json", {200, {}, "[1]", std::nullopt, false});
  std::string upper = url_of(good);
  upper.replace(0, 4, "FILE");
  const std::string plain = path_text(good);
  struct Case {
    const char* name;
    std::string url;
    std::string expected;
  } cases[] = {
      {"file URL", url_of(good), kSmokeReport},
      {"http URL", server.url("/contract.json"), kSmokeReport},
      {"malformed file names the URL", url_of(bad), "invalid-json @" + url_of(bad)},
      {"malformed body names the URL", server.url("/broken.json"),
       "invalid-json @" + server.url("/broken.json")},
      {"HTTP failure", server.url("/absent.json"),
       "download-failed @" + server.url("/absent.json")},
      {"plain path", plain, "invalid-catalog: unsupported download URL scheme: " + plain},
      {"upper-case scheme", upper, "invalid-catalog: unsupported download URL scheme: " + upper},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(check_publishing_contract_from_url(c.url)), c.expected);
  }
}

}  // namespace
}  // namespace vq
