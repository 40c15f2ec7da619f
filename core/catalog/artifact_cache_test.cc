/*
 * Checks the artifact cache against real files in temporary folders. The functions that only
 * compute names run through tables of cases, where success and failure are both turned into text
 * and compared as one string. Lookup and pruning use fixtures that lay out a small cache, call the
 * function and then look at what is left on disk. Injected failures of the file system show which
 * path an error names and how far a prune got before it stopped.
 */
#include "core/catalog/artifact_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/install/testing_game_root.h"
#include "core/model/documents/testing_errors.h"
#include "core/model/paths.h"
#include "os/fs.h"
#include "tests/support/fault_hook.h"
#include "tests/support/temp_dir.h"

namespace vq {
namespace {

using std::filesystem::path;
using testing::error_text;
using testing::ScratchRoot;

// Sixteen hex digits repeated four times make the 64 that a digest needs. The upper case twin
// below shows that the case is kept in paths.
const std::string kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kShaUpper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// Turns either outcome into one string, so that a table row can expect a path or an error in the
// same column.
std::string describe(const Result<std::string>& result) {
  return result.ok() ? "ok: " + *result : error_text(result.error());
}

// The rows follow the cuts in turn. For "files/ /?q" the query goes, then the trailing slash,
// which leaves a segment of one space that trims to nothing, hence the missing file name.
// "My%20Mod.zip" is refused because the escape is not decoded and the raw text has to pass the
// path rule.
TEST(ArtifactFileNameFromUrl, TakesTheLastSegment) {
  struct Case {
    const char* url;
    std::string expected;
  } cases[] = {
      {"https://cdn.example/files/Mod-One.zip?v=1#x", "ok: Mod-One.zip"},
      {"https://cdn.example/files/Mod-One.zip/", "ok: Mod-One.zip"},
      {"https://cdn.example/files/Mod-One.zip#frag?not-a-query", "ok: Mod-One.zip"},
      {"https://cdn.example/files/ padded.zip ", "ok: padded.zip"},
      {"https://cdn.example", "ok: cdn.example"},
      {"mod.zip", "ok: mod.zip"},
      // A backslash is a separator of the safe path rule: a nested name.
      {"https://cdn.example/files/sub\\mod.zip", "ok: sub\\mod.zip"},
      {"https://cdn.example/files/My%20Mod.zip", "UnsafePackagePath: My%20Mod.zip"},
      {"https://cdn.example/files/..", "UnsafePackagePath: .."},
      {"https://cdn.example/files/../", "UnsafePackagePath: .."},
      {"https://cdn.example/files/con.zip", "UnsafePackagePath: con.zip"},
      {"https://cdn.example/files/ /?q",
       "InvalidCatalog: catalog artifact URL has no file name: https://cdn.example/files/ /?q"},
      {"", "InvalidCatalog: catalog artifact URL has no file name: "},
      {"///", "InvalidCatalog: catalog artifact URL has no file name: ///"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(artifact_file_name_from_url(c.url)), c.expected) << c.url;
  }
}

TEST(ArtifactCacheRelativePath, JoinsTheFiveLevelsAndChecksInOrder) {
  const std::string url = "https://cdn.example/alpha-1.2.0.zip";
  struct Case {
    ArtifactKind kind;
    std::string id, version, sha, source, expected;
  } cases[] = {
      {ArtifactKind::Mod, "alpha", "1.2.0", kSha, url,
       "ok: mods/alpha/1.2.0/" + kSha + "/alpha-1.2.0.zip"},
      {ArtifactKind::Mod, "alpha", "1.2.0", kShaUpper, url,
       "ok: mods/alpha/1.2.0/" + kShaUpper + "/alpha-1.2.0.zip"},
      {ArtifactKind::Framework, "velquarra.framework", "0.3.0", kSha, "fw.zip",
       "ok: framework/velquarra.framework/0.3.0/" + kSha + "/fw.zip"},
      {ArtifactKind::Runtime, "ue4ss", "3.0.1+b", kSha, url,
       "ok: runtime/ue4ss/3.0.1+b/" + kSha + "/alpha-1.2.0.zip"},
      // The id is checked first, then the version, then the digest, then the name.
      {ArtifactKind::Mod, "a/b", "..", "zz", "", "UnsafePackagePath: a/b"},
      {ArtifactKind::Mod, "alpha", "1..2", "zz", "", "UnsafePackagePath: 1..2"},
      {ArtifactKind::Mod, "alpha", "c:1", kSha, url, "UnsafePackagePath: c:1"},
      {ArtifactKind::Mod, "alpha", "1.2.0", "zz", "", "InvalidCatalog: invalid sha256: zz"},
      {ArtifactKind::Mod, "alpha", "1.2.0", kSha, "https://h/x/",
       "ok: mods/alpha/1.2.0/" + kSha + "/x"},
      {ArtifactKind::Mod, "alpha", "1.2.0", kSha, "https://h/a%20b", "UnsafePackagePath: a%20b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(artifact_cache_relative_path(c.kind, c.id, c.version, c.sha, c.source)),
              c.expected)
        << c.id << " " << c.version << " " << c.sha;
  }
}

// "mod.parts" and "mod.part" mark the border of the special case: only an extension that is
// exactly "part", in any case, gets another one appended, while "parts" is replaced like "zip".
TEST(ArtifactPartialPath, ReplacesTheExtensionButNeverYieldsTheFinalName) {
  struct Case {
    const char* name;
    const char* partial;
  } cases[] = {
      {"mod-1.2.zip", "mod-1.2.part"}, {"bundle.tar.gz", "bundle.tar.part"},
      {".pak", ".pak.part"},           {"noext", "noext.part"},
      {"mod.part", "mod.part.part"},   {"MOD.PaRt", "MOD.PaRt.part"},
      {"mod.parts", "mod.part"},
  };
  const path dir = path("cache") / "mods" / "alpha";
  for (const Case& c : cases) {
    path partial = artifact_partial_path(dir / c.name);
    EXPECT_EQ(partial, dir / c.partial) << c.name;
    // Checked apart from the expected name, so that a wrong row in the table cannot allow a
    // partial file that is the final file.
    EXPECT_NE(partial, dir / c.name) << c.name;
  }
}

class FindArtifactInCache : public ::testing::Test {
 protected:
  testing::TempDir cache_;
  // The five-level path that is tried first, before a bare file name in the cache root.
  const std::string structured_ = "mods/alpha/1.2.0/" + kSha + "/alpha.zip";

  std::string find(const std::vector<std::string>& candidates) {
    auto found = find_artifact_in_cache(cache_.path(), candidates, "catalog artifact");
    return found.ok() ? "ok: " + path_text(*found) : format_manager_error(found.error());
  }
  // Dereferences the result unchecked, so it may only be given safe relative paths.
  std::string joined(const std::string& relative) {
    return path_text(*join_safe_relative_path(cache_.path(), relative));
  }
};

TEST_F(FindArtifactInCache, ReturnsTheFirstCandidateThatIsAFile) {
  // With only the bare file there, the missing first candidate is passed over. Once the structured
  // file exists, the same list returns that one, so the order of the candidates decides.
  ScratchRoot::write(cache_ / "alpha.zip", "bare");
  EXPECT_EQ(find({structured_, "alpha.zip"}), "ok: " + joined("alpha.zip"));
  ScratchRoot::write(*join_safe_relative_path(cache_.path(), structured_), "structured");
  EXPECT_EQ(find({structured_, "alpha.zip"}), "ok: " + joined(structured_));
}

TEST_F(FindArtifactInCache, AFolderAtACandidateEndsTheLookup) {
  // The folder takes the place of the file itself. The bare file exists too, so the error proves
  // that the lookup stopped instead of going on to it.
  std::filesystem::create_directories(*join_safe_relative_path(cache_.path(), structured_));
  ScratchRoot::write(cache_ / "alpha.zip", "bare");
  EXPECT_EQ(
      find({structured_, "alpha.zip"}),
      "catalog artifact must be a file for catalog hash verification: " + joined(structured_));
}

TEST_F(FindArtifactInCache, NamesEveryCheckedPathWhenNothingIsThere) {
  EXPECT_EQ(find({structured_, "alpha.zip"}),
            "catalog artifact not found in artifact cache; checked " + joined(structured_) + ", " +
                joined("alpha.zip"));
}

TEST_F(FindArtifactInCache, AnUnsafeCandidateEndsTheLookupAtOnce) {
  // The second candidate would be found, so the error shows that an unsafe path is not treated
  // like a missing one.
  ScratchRoot::write(cache_ / "alpha.zip", "bare");
  EXPECT_EQ(find({"../alpha.zip", "alpha.zip"}), "unsafe package path: ../alpha.zip");
}

// A cache with alpha 1.2.0 and 1.3.0 (1.3.0 planned), beta and loose files.
class PruneArtifactCache : public ::testing::Test {
 protected:
  testing::TempDir cache_;
  // Members are initialised in the order of their declaration: `alpha_` is built from `cache_` and
  // `planned_` from `alpha_`, so these three must stay in this order.
  path alpha_ = cache_ / "mods" / "alpha";
  path planned_ = alpha_ / "1.3.0" / kSha / "alpha-1.3.0.zip";

  // The files under 1.2.0 are what a prune should take. The stale partial and the other digest lie
  // inside the planned version, and beta and the loose files lie outside the id folder of alpha,
  // so all of those must survive.
  void SetUp() override {
    ScratchRoot::write(alpha_ / "1.2.0" / kSha / "alpha-1.2.0.zip", "old");
    ScratchRoot::write(alpha_ / "1.2.0" / kSha / "alpha-1.2.0.part", "old partial");
    ScratchRoot::write(alpha_ / "1.2.0" / "notes.txt", "hand-made");
    ScratchRoot::write(planned_, "new");
    ScratchRoot::write(alpha_ / "1.3.0" / kSha / "alpha-1.3.0.part", "stale partial");
    ScratchRoot::write(alpha_ / "1.3.0" / kShaUpper / "other.zip", "other digest");
    ScratchRoot::write(cache_ / "mods" / "beta" / "0.1.0" / kSha / "beta.zip", "beta");
    ScratchRoot::write(cache_ / "alpha-1.2.0.zip", "loose in root");
    ScratchRoot::write(cache_ / "mods" / "loose.zip", "loose in kind folder");
  }

  // Fills in just the cache root and the cache paths; the prune reads only the paths.
  DownloadPlan plan_of(std::vector<path> cache_paths) {
    DownloadPlan plan;
    plan.cache_root = cache_.path();
    for (path& p : cache_paths) {
      PlannedArtifact artifact;
      artifact.cache_path = std::move(p);
      plan.artifacts.push_back(std::move(artifact));
    }
    return plan;
  }
  // Does not follow links, so a link still counts as present whatever has become of its target.
  static bool exists(const path& p) { return os::exists_no_follow(p).value(); }
};

TEST_F(PruneArtifactCache, RemovesSupersededVersionsOnly) {
  auto removed = prune_artifact_cache(plan_of({planned_}));
  ASSERT_TRUE(removed.ok()) << format_manager_error(removed.error());
  // The comparison includes the order, so it depends on folders being listed by name: the digest
  // folder comes before "notes.txt", and ".part" before ".zip".
  EXPECT_EQ(*removed, (std::vector<path>{alpha_ / "1.2.0" / kSha / "alpha-1.2.0.part",
                                         alpha_ / "1.2.0" / kSha / "alpha-1.2.0.zip",
                                         alpha_ / "1.2.0" / "notes.txt"}));
  // The old version folder stays, though empty, because it is the folder handed to
  // prune_directory_except, which removes only folders below that one.
  EXPECT_TRUE(exists(alpha_ / "1.2.0"));
  EXPECT_FALSE(exists(alpha_ / "1.2.0" / kSha));
  EXPECT_TRUE(exists(planned_));
  EXPECT_TRUE(exists(alpha_ / "1.3.0" / kSha / "alpha-1.3.0.part"));
  EXPECT_TRUE(exists(alpha_ / "1.3.0" / kShaUpper / "other.zip"));
  EXPECT_TRUE(exists(cache_ / "mods" / "beta" / "0.1.0" / kSha / "beta.zip"));
  EXPECT_TRUE(exists(cache_ / "alpha-1.2.0.zip"));
  EXPECT_TRUE(exists(cache_ / "mods" / "loose.zip"));
}

TEST_F(PruneArtifactCache, SkipsMissingIdFoldersAndShortPaths) {
  // The id folder of gamma does not exist, and "x/y.zip" has too few levels to have an id folder;
  // neither is an error.
  auto removed = prune_artifact_cache(
      plan_of({cache_ / "mods" / "gamma" / "1.0.0" / kSha / "g.zip", path("x") / "y.zip"}));
  ASSERT_TRUE(removed.ok()) << format_manager_error(removed.error());
  EXPECT_TRUE(removed->empty());
}

TEST_F(PruneArtifactCache, TreatsVersionFoldersThatDifferOnlyInCaseAsThePlannedOne) {
  // With 1.2.0 gone, only the planned version is left to lose. Its folder on disk is spelled
  // "1.3.0-Beta" and the plan says "1.3.0-beta", so an exact comparison would delete the file.
  std::filesystem::remove_all(alpha_ / "1.2.0");
  std::filesystem::rename(alpha_ / "1.3.0", alpha_ / "1.3.0-Beta");
  path planned = alpha_ / "1.3.0-beta" / kSha / "ALPHA-1.3.0.ZIP";
  auto removed = prune_artifact_cache(plan_of({planned}));
  ASSERT_TRUE(removed.ok()) << format_manager_error(removed.error());
  EXPECT_TRUE(removed->empty());
  EXPECT_TRUE(exists(alpha_ / "1.3.0-Beta" / kSha / "alpha-1.3.0.zip"));
}

TEST_F(PruneArtifactCache, AFileDirectlyInAnIdFolderStopsThePrune) {
  // The prune expects version folders here, so the stray file is refused as not being a directory
  // and is not deleted.
  ScratchRoot::write(alpha_ / "stray.zip", "stray");
  auto removed = prune_artifact_cache(plan_of({planned_}));
  ASSERT_FALSE(removed.ok());
  ASSERT_TRUE(removed.error().is<err::Io>());
  // "1.2.0" sorts before "stray.zip": what was removed before stays removed.
  EXPECT_EQ(removed.error().as<err::Io>()->path, alpha_ / "stray.zip");
  EXPECT_FALSE(exists(alpha_ / "1.2.0" / kSha));
}

TEST_F(PruneArtifactCache, NeverEntersALinkedIdFolder) {
  testing::TempDir elsewhere;
  ScratchRoot::write(elsewhere / "1.0.0" / "keep-me.txt", "outside the cache");
  // The id folder itself is the link. A stat follows it and succeeds; only the lstat that comes
  // next sees the link, and the error names it before anything is listed.
  path linked = cache_ / "mods" / "linked";
  // Not every system or account can create folder links, so the test is skipped there and does not
  // fail.
  if (!testing::make_folder_link(elsewhere.path(), linked)) GTEST_SKIP() << "no folder links";
  auto removed = prune_artifact_cache(plan_of({linked / "2.0.0" / kSha / "l.zip"}));
  ASSERT_FALSE(removed.ok());
  ASSERT_TRUE(removed.error().is<err::Io>());
  EXPECT_EQ(removed.error().as<err::Io>()->path, linked);
  EXPECT_TRUE(exists(elsewhere / "1.0.0" / "keep-me.txt"));
}

TEST_F(PruneArtifactCache, RemovesALinkInsideAnOldVersionButNotItsTarget) {
  testing::TempDir elsewhere;
  ScratchRoot::write(elsewhere / "keep-me.txt", "outside the cache");
  // Here the link lies below a version folder, where it is removed like a file; entering it would
  // delete "keep-me.txt" in the other folder.
  path link = alpha_ / "1.2.0" / "link";
  if (!testing::make_folder_link(elsewhere.path(), link)) GTEST_SKIP() << "no folder links";
  auto removed = prune_artifact_cache(plan_of({planned_}));
  ASSERT_TRUE(removed.ok()) << format_manager_error(removed.error());
  EXPECT_FALSE(exists(link));
  EXPECT_TRUE(exists(elsewhere / "keep-me.txt"));
}

TEST_F(PruneArtifactCache, AFailedRemovalNamesItsPathAndKeepsWhatWasRemoved) {
  // The first removal takes the ".part" file and the second, the ".zip", fails. "notes.txt" would
  // have been third and is never reached.
  testing::FailNth fail(os::FsOp::RemoveFile, 2);
  auto removed = prune_artifact_cache(plan_of({planned_}));
  ASSERT_FALSE(removed.ok());
  ASSERT_TRUE(removed.error().is<err::Io>());
  EXPECT_EQ(removed.error().as<err::Io>()->path, alpha_ / "1.2.0" / kSha / "alpha-1.2.0.zip");
  EXPECT_FALSE(exists(alpha_ / "1.2.0" / kSha / "alpha-1.2.0.part"));
  EXPECT_TRUE(exists(alpha_ / "1.2.0" / kSha / "alpha-1.2.0.zip"));
  EXPECT_TRUE(exists(alpha_ / "1.2.0" / "notes.txt"));
}

TEST_F(PruneArtifactCache, AFailedFolderRemovalNamesTheFolder) {
  // The first folder to be removed is the digest folder, once both its files are gone.
  testing::FailNth fail(os::FsOp::RemoveDir, 1);
  auto removed = prune_artifact_cache(plan_of({planned_}));
  ASSERT_FALSE(removed.ok());
  ASSERT_TRUE(removed.error().is<err::Io>());
  EXPECT_EQ(removed.error().as<err::Io>()->path, alpha_ / "1.2.0" / kSha);
}

TEST(PruneDirectoryExcept, KeepsTheKeptPathAndTheFolderItself) {
  testing::TempDir dir;
  ScratchRoot::write(dir / "a" / "keep.zip", "keep");
  ScratchRoot::write(dir / "a" / "b" / "drop.zip", "drop");
  ScratchRoot::write(dir / "top.txt", "drop");
  std::vector<path> removed;
  // `keep` is spelled in another case than the file on disk and still protects it. Folder "a"
  // stays because it holds that file, while "b" is emptied and goes.
  ASSERT_TRUE(prune_directory_except(dir.path(), dir / "A" / "KEEP.zip", removed).ok());
  EXPECT_EQ(removed, (std::vector<path>{dir / "a" / "b" / "drop.zip", dir / "top.txt"}));
  EXPECT_TRUE(std::filesystem::exists(dir / "a" / "keep.zip"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a" / "b"));
  EXPECT_TRUE(std::filesystem::exists(dir.path()));

  // Cleared so that the second call alone decides the check below. An empty `keep` matches no
  // entry.
  removed.clear();
  EXPECT_TRUE(prune_directory_except(dir / "missing", path(), removed).ok());
  EXPECT_TRUE(removed.empty());
}

}  // namespace
}  // namespace vq
