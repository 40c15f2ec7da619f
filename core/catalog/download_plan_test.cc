/*
 * Runs the planner and the downloader against a loopback HTTP server and a cache in a temporary
 * folder. The fixture builds a valid catalog whose URLs and digests come from the same offers that
 * the server answers with, so a plan, a request and a cached file can be compared with one source.
 * A test usually alters a copy of that catalog, seeds the cache or replaces a server route, then
 * makes one call and checks the plan or error, the files left on disk and the requests seen.
 * Planning tests need no request to be answered, while download tests also depend on the plan
 * order, since the first failure stops what follows.
 */
#include "core/catalog/download_plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/model/documents/testing_documents.h"
#include "core/model/documents/testing_errors.h"
#include "os/fs.h"
#include "os/lock.h"
#include "os/sha256.h"
#include "tests/support/fault_hook.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace vq {
namespace {

using testing::error_text;

// Gives the digest in lower-case hex. Catalog entries, cache folder names and expected error texts
// are all derived through it, so changing an offer's body changes them together.
std::string sha_of(std::string_view data) {
  os::Sha256 sha;
  sha.update(data.data(), data.size());
  return os::hex_lower(sha.finish());
}

// Changes only ASCII a to z, so the digits of a hex digest stay as they are: "3fa" becomes "3FA".
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Turns a read failure into the text "<missing>", so a comparison with an expected body fails with
// a readable message instead of using a failed result.
std::string read(const os::Path& path) {
  auto text = os::read_file(path);
  return text.ok() ? *text : "<missing>";
}

// Holds for folders as well as files, which lets the tests check version folders and the cache
// root with it.
bool is_present(const os::Path& path) { return os::lstat(path).ok(); }

// A declared length that differs from the body's makes the server announce more than it sends:
// "alpha pa" declared as 13 bytes delivers 8 and then ends.
testing::CannedResponse respond(int status, std::string body,
                                std::optional<size_t> declared_length = std::nullopt) {
  testing::CannedResponse response;
  response.status = status;
  response.body = std::move(body);
  response.declared_length = declared_length;
  return response;
}

// One artifact the catalog offers and the loopback server serves.
struct Offer {
  // First folder below the cache root, so it must match the name the planner uses for the
  // artifact's kind. Both mods share "mods".
  std::string kind_folder;
  std::string id;
  std::string version;
  std::string file_name;
  std::string body;
  // Computed from the body on each call, so the digest cannot drift from what is served.
  std::string sha256() const { return sha_of(body); }
  // The last segment must be the file name, because the planner takes the cached file's name from
  // the URL.
  std::string target() const { return "/files/" + file_name; }
};

// A catalog with a downloadable runtime, the framework and two mods, alpha
// (which needs beta and the framework) and beta, all served by a loopback
// server, and a cache folder that does not exist yet.
class DownloadPlanTest : public ::testing::Test {
 protected:
  // The member initializers have run by now, so the offers and the server already exist when the
  // routes are added.
  DownloadPlanTest() {
    for (const Offer* offer : {&runtime_, &framework_, &alpha_, &beta_}) serve(*offer);
  }

  void serve(const Offer& offer) { server_.route(offer.target(), respond(200, offer.body)); }

  // Returns a new catalog on each call, so a test can break its copy without affecting another
  // case.
  Catalog catalog() const {
    Catalog catalog;
    catalog.schema = std::string(kCatalogSchema);
    catalog.generated_at = "2024-06-01T12:00:00Z";
    // The profile supplies the runtime's id and version, while cache_path takes them from
    // runtime_. The two must agree, or the expected runtime path will not match the planned one.
    auto runtime = read_record_document(testing::kTestRuntimeProfile, runtime_profile_decl());
    EXPECT_TRUE(runtime.ok());
    catalog.runtime = *runtime;
    catalog.runtime->asset.download_url = server_.url(runtime_.target());
    catalog.runtime->asset.sha256 = runtime_.sha256();
    CatalogFramework framework;
    framework.id = framework_.id;
    framework.version = framework_.version;
    // Must equal the runtime profile's target build, otherwise the catalog is refused before
    // anything is planned.
    framework.target_game_build = "18342117";
    framework.package_url = server_.url(framework_.target());
    framework.sha256 = framework_.sha256();
    catalog.framework = framework;
    // Alpha is listed before beta although it needs beta. A plan with beta first therefore proves
    // that the order comes from the dependencies and not from the catalog.
    catalog.mods.push_back(mod(alpha_, {{"beta", ">=2.0.0"}, {"velquarra.framework", ">=0.4.0"}}));
    catalog.mods.push_back(mod(beta_, {}));
    return catalog;
  }

  CatalogMod mod(const Offer& offer, DependencyMap dependencies) const {
    CatalogMod mod;
    mod.id = offer.id;
    mod.name = offer.id;
    CatalogVersion latest;
    latest.version = offer.version;
    latest.target_game_build = "18342117";
    latest.package_url = server_.url(offer.target());
    latest.sha256 = offer.sha256();
    latest.dependencies = std::move(dependencies);
    mod.latest = latest;
    return mod;
  }

  // Spells out the layout by hand instead of calling the planner's path function, so a change of
  // layout shows up as a failure. Alpha lies at mods/alpha/1.2.0/<digest>/alpha-1.2.0.zip.
  os::Path cache_path(const Offer& offer) const {
    return cache_ / offer.kind_folder / offer.id / offer.version / offer.sha256() / offer.file_name;
  }

  // A failed ASSERT here leaves only this helper. The failure is recorded, but the calling test
  // goes on.
  void put(const os::Path& path, std::string_view content) {
    ASSERT_TRUE(os::create_dir_all(path.parent_path()).ok());
    ASSERT_TRUE(os::write_file(path, content).ok());
  }

  // The request targets the server saw, in order.
  std::vector<std::string> requested() const {
    std::vector<std::string> targets;
    for (const auto& request : server_.requests()) targets.push_back(request.target);
    return targets;
  }

  // Must stay declared before cache_, whose initializer uses its path. Members are initialized in
  // declaration order.
  testing::TempDir dir_;
  os::Path cache_ = dir_.path() / "cache";
  testing::TestHttpServer server_;
  // Selecting alpha alone pulls in beta, so the full plan is runtime, framework, beta, alpha.
  // Alpha comes last, and tests that make it fail rely on the other three being handled first.
  const std::vector<std::string> alpha_only_ = {"alpha"};
  Offer runtime_{"runtime", "ue4ss", "3.0.1", "UE4SS_v3.0.1.zip", "runtime package"};
  Offer framework_{"framework", "velquarra.framework", "0.4.2", "framework-0.4.2.zip",
                   "framework package"};
  Offer alpha_{"mods", "alpha", "1.2.0", "alpha-1.2.0.zip", "alpha package"};
  Offer beta_{"mods", "beta", "2.0.0", "beta-2.0.0.zip", "beta package"};
};

TEST_F(DownloadPlanTest, PlansRuntimeFrameworkAndModsInInstallOrderWithoutTouchingTheCache) {
  // The repeated id is deliberate: selected_mods keeps the selection as given, while the install
  // order holds alpha once, which leaves four artifacts and not five.
  const std::vector<std::string> selected = {"alpha", "alpha"};
  auto plan = plan_catalog_downloads(catalog(), cache_, selected);
  ASSERT_TRUE(plan.ok()) << error_text(plan.error());
  EXPECT_EQ(plan->schema, "vqmodmanager.catalog-download-plan.v1");
  EXPECT_EQ(plan->catalog_schema, "vqmods.catalog.v1");
  EXPECT_EQ(plan->catalog_generated_at, "2024-06-01T12:00:00Z");
  EXPECT_EQ(plan->cache_root, cache_);
  EXPECT_EQ(plan->selected_mods, selected);
  // Beta is in the install order but not in the selection. The framework that alpha also depends
  // on is not reported as a dependency mod.
  EXPECT_EQ(plan->dependency_mods, std::vector<std::string>{"beta"});
  const std::vector<const Offer*> expected = {&runtime_, &framework_, &beta_, &alpha_};
  const ArtifactKind kinds[] = {ArtifactKind::Runtime, ArtifactKind::Framework, ArtifactKind::Mod,
                                ArtifactKind::Mod};
  ASSERT_EQ(plan->artifacts.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i]->id);
    const PlannedArtifact& artifact = plan->artifacts[i];
    EXPECT_EQ(artifact.kind, kinds[i]);
    EXPECT_EQ(artifact.id, expected[i]->id);
    EXPECT_EQ(artifact.version, expected[i]->version);
    EXPECT_EQ(artifact.url, server_.url(expected[i]->target()));
    EXPECT_EQ(artifact.sha256, expected[i]->sha256());
    EXPECT_EQ(artifact.file_name, expected[i]->file_name);
    EXPECT_EQ(artifact.cache_path, cache_path(*expected[i]));
    EXPECT_FALSE(artifact.cache_hit);
  }
  // Hit checks only look for files, and the cache root is created by the download step, so a plan
  // alone must leave neither a folder nor a request behind.
  EXPECT_FALSE(is_present(cache_));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloadPlanTest, EmptySelectionPlansOnlyRuntimeAndFramework) {
  auto plan = plan_catalog_downloads(catalog(), cache_, {});
  ASSERT_TRUE(plan.ok()) << error_text(plan.error());
  EXPECT_TRUE(plan->selected_mods.empty());
  EXPECT_TRUE(plan->dependency_mods.empty());
  ASSERT_EQ(plan->artifacts.size(), 2u);
  EXPECT_EQ(plan->artifacts[0].kind, ArtifactKind::Runtime);
  EXPECT_EQ(plan->artifacts[1].kind, ArtifactKind::Framework);
}

// Covers no URL, a file URL with an empty host and one with the host "localhost". If either file
// form were not recognised, it would reach plan_artifact and fail there as an unsupported scheme.
TEST_F(DownloadPlanTest, RuntimeWithoutDownloadableUrlIsNotPlanned) {
  for (std::optional<std::string> url :
       {std::optional<std::string>(), std::optional<std::string>("file:///C:/runtime/ue4ss.zip"),
        std::optional<std::string>("file://localhost/srv/ue4ss.zip")}) {
    SCOPED_TRACE(url.value_or("none"));
    Catalog changed = catalog();
    changed.runtime->asset.download_url = url;
    auto plan = plan_catalog_downloads(changed, cache_, {});
    ASSERT_TRUE(plan.ok()) << error_text(plan.error());
    ASSERT_EQ(plan->artifacts.size(), 1u);
    EXPECT_EQ(plan->artifacts[0].kind, ArtifactKind::Framework);
  }
}

TEST_F(DownloadPlanTest, FrameworkWithoutIdUsesTheFrameworkModId) {
  Catalog changed = catalog();
  changed.framework->id.reset();
  auto plan = plan_catalog_downloads(changed, cache_, {});
  ASSERT_TRUE(plan.ok()) << error_text(plan.error());
  // Index 1 is the framework, because this catalog's runtime is downloadable and takes index 0.
  EXPECT_EQ(plan->artifacts[1].id, "velquarra.framework");
}

// Gives each of the four artifacts a different state in the cache: nothing, a matching file, a
// folder and a file with other content. Only the matching file may count as a hit, and the others
// must not make planning fail.
TEST_F(DownloadPlanTest, CacheHitNeedsAFileWithTheCatalogDigest) {
  // The framework's digest is written in upper case: the folder keeps that
  // case and the comparison ignores it.
  Catalog changed = catalog();
  changed.framework->sha256 = upper(framework_.sha256());
  const os::Path framework_path = cache_ / "framework" / framework_.id / framework_.version /
                                  upper(framework_.sha256()) / framework_.file_name;
  put(framework_path, framework_.body);
  put(cache_path(alpha_), "stale alpha");                   // wrong content
  // Creates a folder under the final file name itself, so the file check fails before any digest
  // is computed.
  ASSERT_TRUE(os::create_dir_all(cache_path(beta_)).ok());  // a folder
  auto plan = plan_catalog_downloads(changed, cache_, alpha_only_);
  ASSERT_TRUE(plan.ok()) << error_text(plan.error());
  ASSERT_EQ(plan->artifacts.size(), 4u);
  EXPECT_FALSE(plan->artifacts[0].cache_hit);  // runtime: nothing there
  EXPECT_EQ(plan->artifacts[1].cache_path, framework_path);
  EXPECT_TRUE(plan->artifacts[1].cache_hit);
  EXPECT_FALSE(plan->artifacts[2].cache_hit);  // beta: a folder
  EXPECT_FALSE(plan->artifacts[3].cache_hit);  // alpha: wrong content
}

// Breaks one rule per case in an otherwise valid catalog and compares the whole error text. The
// catalog checks run first, then the install order, then the artifacts in plan order, so a new
// case must not trip an earlier rule by accident.
TEST_F(DownloadPlanTest, PlanningFailsWithTheFirstBrokenRule) {
  struct Case {
    const char* name;
    // A plain function pointer suffices because the lambdas capture nothing. Each edits the copy
    // made for its own case.
    void (*change)(Catalog&);
    std::vector<std::string> selected;
    std::string expected;
  };
  // mods[0] is alpha and mods[1] is beta, in the order catalog() adds them. The mod file URL case
  // selects alpha but changes beta, so the error is reached through a dependency. The cycle case
  // makes beta need alpha, which already needs beta.
  const Case cases[] = {
      {"invalid catalog",
       [](Catalog& c) { c.schema = "other"; },
       {},
       "InvalidCatalog: unsupported catalog schema: other"},
      {"no runtime",
       [](Catalog& c) { c.runtime.reset(); },
       {},
       "InvalidCatalog: catalog does not contain a pinned runtime profile"},
      {"no framework",
       [](Catalog& c) { c.framework.reset(); },
       {},
       "InvalidCatalog: catalog does not contain framework metadata"},
      {"framework for another build",
       [](Catalog& c) { c.framework->target_game_build = "1"; },
       {},
       "InvalidCatalog: framework targetGameBuild 1 is incompatible with runtime target game "
       "build 18342117"},
      {"framework file url",
       [](Catalog& c) { c.framework->package_url = "file:///srv/framework.zip"; },
       {},
       "InvalidCatalog: unsupported download URL scheme: file:///srv/framework.zip"},
      {"runtime with another scheme",
       [](Catalog& c) { c.runtime->asset.download_url = "ftp://host/ue4ss.zip"; },
       {},
       "InvalidCatalog: unsupported download URL scheme: ftp://host/ue4ss.zip"},
      {"mod file url",
       [](Catalog& c) { c.mods[1].latest->package_url = "file:///srv/beta.zip"; },
       {"alpha"},
       "InvalidCatalog: unsupported download URL scheme: file:///srv/beta.zip"},
      // Percent escapes are not decoded, so the name is not a safe one.
      {"escaped file name",
       [](Catalog& c) { c.mods[0].latest->package_url = "https://host/files/My%20Mod.zip"; },
       {"alpha"},
       "UnsafePackagePath: My%20Mod.zip"},
      // A "+" build suffix passes as a folder name but not as a path.
      {"version outside the path rule",
       [](Catalog& c) { c.mods[1].latest->version = "2.0.0+build"; },
       {"beta"},
       "UnsafePackagePath: mods/beta/2.0.0+build/" + sha_of("beta package") + "/beta-2.0.0.zip"},
      {"install order error",
       [](Catalog& c) { c.mods[1].latest->dependencies["alpha"] = "*"; },
       {"alpha"},
       "InvalidCatalog: catalog dependency cycle includes alpha"},
      {"unknown selection",
       [](Catalog&) {},
       {"gamma"},
       "InvalidCatalog: catalog mod not found: gamma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Catalog changed = catalog();
    c.change(changed);
    EXPECT_EQ(error_text(plan_catalog_downloads(changed, cache_, c.selected)), c.expected);
  }
}

// Starts with one hit, one file with wrong content, two absent artifacts and two files of other
// versions or mods. One run must fetch just what is needed and then prune.
TEST_F(DownloadPlanTest, DownloadFillsTheCacheSkipsHitsAndPrunesOldVersions) {
  put(cache_path(framework_), framework_.body);  // already cached
  put(cache_path(alpha_), "stale alpha");        // wrong content: downloaded again
  // Beta is planned at 2.0.0, so pruning removes this 1.0.0 file. Gamma's file below is kept
  // because no artifact of the plan has that id.
  const os::Path old_beta = cache_ / "mods" / "beta" / "1.0.0" / sha_of("old") / "beta-1.0.0.zip";
  put(old_beta, "old");
  const os::Path other = cache_ / "mods" / "gamma" / "1.0.0" / sha_of("g") / "gamma.zip";
  put(other, "g");

  auto plan = download_planned_artifacts(catalog(), cache_, alpha_only_);
  ASSERT_TRUE(plan.ok()) << error_text(plan.error());
  // The returned plan is computed again after the downloads, so these hits mean the files on disk
  // were hashed and matched.
  for (const PlannedArtifact& artifact : plan->artifacts) {
    SCOPED_TRACE(artifact.id);
    EXPECT_TRUE(artifact.cache_hit);
    // The partial file's name swaps the last extension for ".part": "alpha-1.2.0.zip" gives
    // "alpha-1.2.0.part". After the rename nothing may remain under it.
    EXPECT_FALSE(is_present(artifact.cache_path.parent_path() /
                            (artifact.cache_path.stem().string() + ".part")));
  }
  EXPECT_EQ(read(cache_path(runtime_)), runtime_.body);
  EXPECT_EQ(read(cache_path(alpha_)), alpha_.body);
  EXPECT_EQ(read(cache_path(beta_)), beta_.body);
  // The framework is absent because its cached file matched. The others appear in plan order, with
  // beta before alpha.
  EXPECT_EQ(requested(),
            (std::vector<std::string>{runtime_.target(), beta_.target(), alpha_.target()}));
  EXPECT_FALSE(is_present(old_beta));
  // The first step up from the file is the digest folder, the second is "1.0.0".
  EXPECT_TRUE(is_present(old_beta.parent_path().parent_path()));  // the version folder stays
  EXPECT_TRUE(is_present(other));                                 // not in the plan
}

TEST_F(DownloadPlanTest, FailedOrMismatchedDownloadLeavesTheCachedFileUntouched) {
  struct Case {
    const char* name;
    testing::CannedResponse response;
    std::string expected_error;
    // Whether the ".part" file remains after the failure. A 404 leaves none, while a body that
    // arrived wholly or in part stays on disk.
    bool partial_left;
  };
  const os::Path partial = cache_path(alpha_).parent_path() / "alpha-1.2.0.part";
  const std::string url = server_.url(alpha_.target());
  // "tampered" arrives as a complete response, so the transfer succeeds and the digest check
  // refuses it. The mismatch therefore names the partial file and not the cached one.
  const Case cases[] = {
      {"not found", respond(404, "gone"), "download-failed " + url, false},
      {"wrong content", respond(200, "tampered"),
       "hash-mismatch " + partial.string() + " " + alpha_.sha256() + " " + sha_of("tampered"),
       true},
      // The connection closes before the announced length has arrived; the
      // error kind is the transfer's own.
      {"closed mid-body", respond(200, "alpha pa", alpha_.body.size()), "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)os::remove_tree(cache_);
    put(cache_path(alpha_), "stale alpha");
    // Replaces the route set by the fixture. Runtime, framework and beta are still served
    // properly, so the run gets as far as alpha.
    server_.route(alpha_.target(), c.response);
    auto plan = download_planned_artifacts(catalog(), cache_, alpha_only_);
    ASSERT_FALSE(plan.ok());
    const ManagerError& error = plan.error();
    // Starts with the general text and is overwritten when the error is one of the kinds below, so
    // an unexpected kind still shows its own message in the failure.
    std::string described = "other " + format_manager_error(error);
    if (const auto* failed = error.as<err::DownloadFailed>())
      described = "download-failed " + failed->url;
    if (const auto* mismatch = error.as<err::HashMismatch>()) {
      described = "hash-mismatch " + mismatch->path.string() + " " + mismatch->expected + " " +
                  mismatch->actual;
    }
    if (const auto* io = error.as<err::Io>()) described = "io " + io->path.string();
    if (!c.expected_error.empty()) {
      EXPECT_EQ(described, c.expected_error);
    }
    // The cached file is replaced only by the rename that follows a successful check, so the old
    // content must survive each of these failures.
    EXPECT_EQ(read(cache_path(alpha_)), "stale alpha");
    EXPECT_EQ(is_present(partial), c.partial_left);
  }
}

TEST_F(DownloadPlanTest, NewDownloadWithNoCachedFileLeavesNoFinalNameOnFailure) {
  // Announces 1000 bytes and sends 5.
  server_.route(alpha_.target(), respond(200, "alpha", 1000));
  auto plan = download_planned_artifacts(catalog(), cache_, alpha_only_);
  ASSERT_FALSE(plan.ok());
  EXPECT_FALSE(is_present(cache_path(alpha_)));
}

TEST_F(DownloadPlanTest, DeclaredSizesCarryIntoThePlanAndBoundEachDownload) {
  Catalog sized = catalog();
  sized.runtime->asset.size_bytes = runtime_.body.size();
  sized.framework->package_size_bytes = framework_.body.size();
  sized.mods[0].latest->package_size_bytes = alpha_.body.size();  // beta declares none
  auto plan = plan_catalog_downloads(sized, cache_, alpha_only_);
  ASSERT_TRUE(plan.ok()) << error_text(plan.error());
  std::vector<std::optional<uint64_t>> sizes;
  for (const PlannedArtifact& artifact : plan->artifacts) sizes.push_back(artifact.size_bytes);
  // The sizes follow plan order: 15 for the runtime, 17 for the framework, none for beta and 13
  // for alpha.
  EXPECT_EQ(sizes,
            (std::vector<std::optional<uint64_t>>{runtime_.body.size(), framework_.body.size(),
                                                  std::nullopt, alpha_.body.size()}));

  // With no announced length, the excess can be noticed only by counting received bytes against
  // alpha's declared 13. The first 64 KiB already exceed that.
  testing::CannedResponse endless = respond(200, std::string(64 * 1024, 'e'));
  endless.omit_length = true;
  endless.endless = true;
  server_.route(alpha_.target(), endless);
  auto downloaded = download_planned_artifacts(sized, cache_, alpha_only_);
  ASSERT_FALSE(downloaded.ok());
  const auto* failed = downloaded.error().as<err::DownloadFailed>();
  ASSERT_NE(failed, nullptr) << error_text(downloaded.error());
  EXPECT_EQ(failed->url, server_.url(alpha_.target()));
  // Beta declares no size and comes before alpha, so its presence shows that a missing size does
  // not prevent a download.
  EXPECT_EQ(read(cache_path(beta_)), beta_.body);
  EXPECT_FALSE(is_present(cache_path(alpha_)));
  // Unlike a transfer that ends early, one that exceeds its declared size leaves no partial file.
  EXPECT_FALSE(is_present(cache_path(alpha_).parent_path() / "alpha-1.2.0.part"));
}

TEST_F(DownloadPlanTest, SecondOfThreeFailingKeepsTheFirstAndPrunesNothing) {
  const os::Path old_runtime =
      cache_ / "runtime" / runtime_.id / "2.0.0" / sha_of("old") / "UE4SS_v2.0.0.zip";
  // A completed run would prune this file, since the runtime is planned at 3.0.1. It remaining at
  // the end shows that pruning was not reached.
  put(old_runtime, "old");
  server_.route(framework_.target(), respond(500, ""));
  // The plan is runtime, framework, beta.
  auto plan = download_planned_artifacts(catalog(), cache_, std::vector<std::string>{"beta"});
  ASSERT_FALSE(plan.ok());
  EXPECT_TRUE(plan.error().as<err::DownloadFailed>() != nullptr) << error_text(plan.error());
  EXPECT_EQ(read(cache_path(runtime_)), runtime_.body);
  // Beta's target is missing because the framework's failure returns from the loop before beta is
  // tried.
  EXPECT_EQ(requested(), (std::vector<std::string>{runtime_.target(), framework_.target()}));
  EXPECT_FALSE(is_present(cache_path(beta_)));
  EXPECT_TRUE(is_present(old_runtime));
}

TEST_F(DownloadPlanTest, ArtifactWaitsForAnotherRunFetchingIt) {
  // Another run holds the runtime artifact's folder: this run must not touch
  // the shared partial file (nor ask the server) until that run is done.
  const os::Path folder = cache_path(runtime_).parent_path();
  ASSERT_TRUE(os::create_dir_all(folder).ok());
  // Held in an optional so that the lock can be released in the middle of the test with reset().
  std::optional<os::FolderLock> other_run;
  auto held = os::FolderLock::acquire(folder);
  ASSERT_TRUE(held.ok());
  other_run.emplace(std::move(held).value());

  // Holds a placeholder error until the thread assigns the real result. It is read only after
  // join(), so the two threads do not use it at the same time.
  Result<DownloadPlan> plan = invalid_argument("not run");
  std::thread run([&] { plan = download_planned_artifacts(catalog(), cache_, alpha_only_); });
  // Gives the run time to plan and reach the lock. The runtime is first in the plan, so a run that
  // did not wait would be expected to have sent its request by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(requested().empty());
  EXPECT_FALSE(is_present(folder / "UE4SS_v3.0.1.part"));
  // Must come before join(): the run cannot finish while this lock is held, and the test would
  // wait for it forever.
  other_run.reset();
  run.join();
  ASSERT_TRUE(plan.ok()) << error_text(plan.error());
  EXPECT_EQ(read(cache_path(runtime_)), runtime_.body);
}

TEST_F(DownloadPlanTest, FileSystemFailuresNameTheirPath) {
  const os::Path alpha_folder = cache_path(alpha_).parent_path();
  const os::Path partial = alpha_folder / "alpha-1.2.0.part";
  struct Case {
    const char* name;
    os::FsOp op;
    // Limits the injected fault to one path, so calls of the same kind on other paths work
    // normally.
    os::Path only;  // the path whose call fails
    os::Path expected_path;
  };
  // For the rename the expected path is the source, the partial file, and not the final name it
  // was meant to replace.
  const Case cases[] = {
      {"cache root", os::FsOp::CreateDir, cache_, cache_},
      {"artifact folder", os::FsOp::CreateDir, alpha_folder, alpha_folder},
      {"rename", os::FsOp::Rename, partial, partial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)os::remove_tree(cache_);
    // Seeding the other three artifacts as hits leaves alpha as the one download, so the artifact
    // folder and rename faults fall within its steps. It happens before the fault is installed,
    // because put creates folders too.
    put(cache_path(beta_), beta_.body);
    put(cache_path(runtime_), runtime_.body);
    put(cache_path(framework_), framework_.body);
    put(cache_path(alpha_), "stale alpha");
    // The lambda limits the fault's lifetime to the call under test, so the checks below and the
    // next round's cleanup and seeding run without it.
    Status outcome = [&]() -> Status {
      testing::FailNth fail(c.op, 1, os::make_io_error(os::IoKind::Other, "injected failure"),
                            [&](const os::Path& p) { return p == c.only; });
      // Passes the error on as the lambda's result. On success the plan is dropped, as only the
      // outcome matters here.
      VQ_TRY(download_planned_artifacts(catalog(), cache_, alpha_only_));
      return Ok{};
    }();
    ASSERT_FALSE(outcome.ok());
    const auto* io = outcome.error().as<err::Io>();
    ASSERT_NE(io, nullptr) << error_text(outcome.error());
    EXPECT_EQ(io->path, c.expected_path);
    EXPECT_EQ(read(cache_path(alpha_)), "stale alpha");
  }
}

// Anything but a file at the final name must be removed as a file first; a
// folder cannot be, and stays as it was, with the verified download beside it.
TEST_F(DownloadPlanTest, FolderAtTheFinalNameFailsWithItsPath) {
  // The folder makes beta a cache miss, so it is downloaded and verified before the move into
  // place meets the folder.
  ASSERT_TRUE(os::create_dir_all(cache_path(beta_)).ok());
  auto plan = download_planned_artifacts(catalog(), cache_, std::vector<std::string>{"beta"});
  ASSERT_FALSE(plan.ok());
  const auto* io = plan.error().as<err::Io>();
  ASSERT_NE(io, nullptr) << error_text(plan.error());
  // The path is the final name here, whereas a failed rename reports the partial file. This tells
  // the two failures of the last step apart.
  EXPECT_EQ(io->path, cache_path(beta_));
  EXPECT_EQ(os::stat(cache_path(beta_))->type, os::EntryType::Directory);
  EXPECT_EQ(read(cache_path(beta_).parent_path() / "beta-2.0.0.part"), beta_.body);
}

}  // namespace
}  // namespace vq
