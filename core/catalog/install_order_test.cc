#include "core/catalog/install_order.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/model/documents/testing_errors.h"
#include "core/model/rules.h"

namespace vq {
namespace {

constexpr const char* kBuild = "18342117";

struct TestMod {
  TestMod(std::string id_, DependencyMap dependencies_ = {}, std::string version_ = "1.0.0",
          std::string build_ = kBuild, bool has_latest_ = true)
      : id(std::move(id_)),
        dependencies(std::move(dependencies_)),
        version(std::move(version_)),
        build(std::move(build_)),
        has_latest(has_latest_) {}
  std::string id;
  DependencyMap dependencies;
  std::string version;
  std::string build;
  bool has_latest;
};

// A catalog of the given mods whose runtime targets kBuild and whose
// framework is version 1.4.0; only what the resolution reads is filled in.
Catalog make_catalog(const std::vector<TestMod>& test_mods) {
  Catalog catalog;
  catalog.runtime.emplace();
  catalog.runtime->target_game.build = kBuild;
  catalog.framework.emplace();
  catalog.framework->version = "1.4.0";
  for (const TestMod& test_mod : test_mods) {
    CatalogMod mod;
    mod.id = test_mod.id;
    mod.name = test_mod.id;
    if (test_mod.has_latest) {
      CatalogVersion latest;
      latest.version = test_mod.version;
      latest.target_game_build = test_mod.build;
      latest.dependencies = test_mod.dependencies;
      mod.latest = latest;
    }
    catalog.mods.push_back(std::move(mod));
  }
  return catalog;
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) out += (out.empty() ? "" : ",") + id;
  return out;
}

struct OrderCase {
  const char* name;
  std::vector<TestMod> mods;
  std::vector<std::string> selected;
  // The order joined by ",", or the error as testing::error_text gives it.
  std::string expected;
  // The dependency mods joined by ","; only checked when the order resolves.
  std::string dependencies = "";
};

TEST(ResolveInstallOrder, OrdersDependenciesFirstOrGivesTheFirstError) {
  const TestMod a_needs_b_c{"aa", {{"bb", "*"}, {"cc", "*"}}};
  const std::vector<OrderCase> cases = {
      {"chain",
       {{"aa", {{"bb", ">=1.0.0"}}}, {"bb", {{"cc", "1.0.0"}}}, {"cc"}},
       {"aa"},
       "cc,bb,aa",
       "cc,bb"},
      // Dependencies are visited in ascending id order, not in list order.
      {"sorted dependencies",
       {{"aa", {{"zz", "*"}, {"bb", "*"}}}, {"zz"}, {"bb"}},
       {"aa"},
       "bb,zz,aa",
       "bb,zz"},
      {"diamond",
       {a_needs_b_c, {"bb", {{"dd", "*"}}}, {"cc", {{"dd", "=1.0.0"}}}, {"dd"}},
       {"aa"},
       "dd,bb,cc,aa",
       "dd,bb,cc"},
      // The edge from cc to dd is checked although dd is already placed.
      {"diamond edge checked again",
       {a_needs_b_c, {"bb", {{"dd", "*"}}}, {"cc", {{"dd", ">=2.0.0"}}}, {"dd"}},
       {"aa"},
       "InvalidCatalog: catalog dependency requirement is not satisfied: cc requires dd >=2.0.0, "
       "catalog provides 1.0.0"},
      {"dependency selected first", {{"aa", {{"bb", "*"}}}, {"bb"}}, {"bb", "aa"}, "bb,aa", ""},
      {"repeated selection", {{"aa", {{"bb", "*"}}}, {"bb"}}, {"aa", "aa"}, "bb,aa", "bb"},
      {"empty selection", {{"aa"}}, {}, "", ""},
      {"placed mod shared by later selection",
       {{"aa", {{"cc", "*"}}}, {"bb", {{"cc", "*"}}}, {"cc"}},
       {"aa", "bb"},
       "cc,aa,bb",
       "cc"},
      {"cycle",
       {{"aa", {{"bb", "*"}}}, {"bb", {{"aa", "*"}}}},
       {"aa"},
       "InvalidCatalog: catalog dependency cycle includes aa"},
      {"self dependency",
       {{"aa", {{"aa", "*"}}}},
       {"aa"},
       "InvalidCatalog: catalog dependency cycle includes aa"},
      // The id named is the first one reached twice on the path, not the root.
      {"cycle below the root",
       {{"xx", {{"aa", "*"}}}, {"aa", {{"bb", "*"}}}, {"bb", {{"aa", "*"}}}},
       {"xx"},
       "InvalidCatalog: catalog dependency cycle includes aa"},
      {"missing dependency",
       {{"aa", {{"ghost", ">=1.0.0"}}}},
       {"aa"},
       "InvalidCatalog: catalog dependency is missing: aa requires ghost >=1.0.0, but ghost is not "
       "present in the catalog"},
      {"selected mod not in catalog",
       {{"aa"}},
       {"ghost"},
       "InvalidCatalog: catalog mod not found: ghost"},
      {"selected mod without latest",
       {{"aa", {}, "1.0.0", kBuild, false}},
       {"aa"},
       "InvalidCatalog: catalog mod has no latest version: aa"},
      {"dependency without latest",
       {{"aa", {{"bb", "*"}}}, {"bb", {}, "1.0.0", kBuild, false}},
       {"aa"},
       "InvalidCatalog: catalog mod has no latest version: bb"},
      {"unsatisfied requirement",
       {{"aa", {{"bb", ">=1.2.0"}}}, {"bb", {}, "1.1.9"}},
       {"aa"},
       "InvalidCatalog: catalog dependency requirement is not satisfied: aa requires bb >=1.2.0, "
       "catalog provides 1.1.9"},
      {"unsupported requirement",
       {{"aa", {{"bb", "~1.0"}}}, {"bb"}},
       {"aa"},
       "InvalidCatalog: unsupported dependency requirement: ~1.0"},
      {"dependency on another game build",
       {{"aa", {{"bb", "*"}}}, {"bb", {}, "1.0.0", "999"}},
       {"aa"},
       "InvalidCatalog: catalog mod bb targetGameBuild 999 is incompatible with runtime target "
       "game build 18342117"},
      {"framework requirement met",
       {{"aa", {{"velquarra.framework", ">=1.4.0"}}}},
       {"aa"},
       "aa",
       ""},
      {"framework requirement unmet",
       {{"aa", {{"velquarra.framework", ">=2.0.0"}}}},
       {"aa"},
       "InvalidCatalog: catalog dependency requirement is not satisfied: aa requires "
       "velquarra.framework >=2.0.0, catalog provides 1.4.0"},
      {"upper-case id", {{"aa"}}, {"AA"}, "InvalidManifest: invalid manifest id: AA"},
      {"empty id", {{"aa"}}, {""}, "InvalidManifest: id is empty"},
      // A dependency with an upper-case id fails the id rule before any lookup.
      {"upper-case dependency",
       {{"aa", {{"BB", "*"}}}, {"BB"}},
       {"aa"},
       "InvalidManifest: invalid manifest id: BB"},
      // The walk descends into bb before it checks the edge from aa to cc: the
      // error below bb comes first.
      {"depth first error order",
       {{"aa", {{"bb", "*"}, {"cc", ">=9.0.0"}}}, {"bb", {{"ghost", "*"}}}, {"cc"}},
       {"aa"},
       "InvalidCatalog: catalog dependency is missing: bb requires ghost *, but ghost is not "
       "present in the catalog"},
      // A first selection that resolves does not hide a later one's error.
      {"second selection fails",
       {{"aa"}, {"bb", {}, "1.0.0", "1"}},
       {"aa", "bb"},
       "InvalidCatalog: catalog mod bb targetGameBuild 1 is incompatible with runtime target "
       "game build 18342117"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Catalog catalog = make_catalog(c.mods);
    auto order = resolve_install_order(catalog, c.selected);
    if (!order.ok()) {
      EXPECT_EQ(testing::error_text(order.error()), c.expected);
      continue;
    }
    EXPECT_EQ(join(*order), c.expected);
    EXPECT_EQ(join(collect_dependency_mods(*order, c.selected)), c.dependencies);
  }
}

TEST(CollectDependencyMods, ComparesSelectionIgnoringAsciiCase) {
  const std::vector<std::string> order = {"cc", "bb", "aa"};
  const std::vector<std::string> selected = {"AA", "BB", "BB"};
  EXPECT_EQ(collect_dependency_mods(order, selected), std::vector<std::string>{"cc"});
}

// The walk written as the plain recursive visit, for comparison only: the
// resolution must give the same order and the same first error.
class RecursiveReference {
 public:
  explicit RecursiveReference(const Catalog& catalog) : catalog_(catalog) {}

  Result<std::vector<std::string>> resolve(const std::vector<std::string>& selected) {
    for (const std::string& id : selected) VQ_TRY(visit(id));
    return order_;
  }

 private:
  const CatalogMod* find(const std::string& id) const {
    for (const CatalogMod& mod : catalog_.mods) {
      if (mod.id == id) return &mod;
    }
    return nullptr;
  }

  Status visit(const std::string& id) {
    VQ_TRY(validate_id(id));
    const std::string key = ascii_lowercase(id);
    if (done_.contains(key)) return Ok{};
    if (!in_progress_.insert(key).second) {
      return invalid_catalog("catalog dependency cycle includes " + id);
    }
    const CatalogMod* mod = find(id);
    if (mod == nullptr) return invalid_catalog("catalog mod not found: " + id);
    VQ_TRY_ASSIGN(const CatalogVersion* latest, require_latest_version(*mod));
    const std::string& build = catalog_.runtime->target_game.build;
    if (latest->target_game_build != build) {
      return invalid_catalog("catalog mod " + mod->id + " targetGameBuild " +
                             latest->target_game_build +
                             " is incompatible with runtime target game build " + build);
    }
    for (const auto& [dependency_id, requirement] : latest->dependencies) {
      std::string provided;
      if (dependency_id == "velquarra.framework") {
        provided = catalog_.framework->version;
      } else {
        const CatalogMod* dependency = find(dependency_id);
        if (dependency == nullptr) {
          return invalid_catalog("catalog dependency is missing: " + mod->id + " requires " +
                                 dependency_id + " " + requirement + ", but " + dependency_id +
                                 " is not present in the catalog");
        }
        VQ_TRY_ASSIGN(const CatalogVersion* dependency_latest, require_latest_version(*dependency));
        provided = dependency_latest->version;
      }
      VQ_TRY_ASSIGN(bool met, version_satisfies_requirement(provided, requirement));
      if (!met) {
        return invalid_catalog("catalog dependency requirement is not satisfied: " + mod->id +
                               " requires " + dependency_id + " " + requirement +
                               ", catalog provides " + provided);
      }
      if (dependency_id != "velquarra.framework") VQ_TRY(visit(dependency_id));
    }
    in_progress_.erase(key);
    done_.insert(key);
    order_.push_back(mod->id);
    return Ok{};
  }

  const Catalog& catalog_;
  std::set<std::string> in_progress_;
  std::set<std::string> done_;
  std::vector<std::string> order_;
};

// Random small catalogs full of shared dependencies, cycles, missing mods,
// unmet requirements and foreign builds.
TEST(ResolveInstallOrder, MatchesTheRecursiveVisitOnRandomCatalogs) {
  const std::vector<std::string> pool = {"aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh"};
  const std::vector<std::string> requirements = {"*",     ">=1.0.0", "=1.0.0",
                                                 "1.0.0", ">=2.0.0", "~1"};
  std::mt19937 random(20240601);
  // True with a chance of one in `n`.
  auto one_in = [&](unsigned n) { return random() % n == 0; };
  auto pick = [&](size_t count) { return static_cast<size_t>(random() % count); };
  // Mostly an id after `i` in the pool, so that most catalogs have no cycle;
  // now and then any id, or one outside the id rule.
  auto dependency_of = [&](size_t i) -> std::string {
    if (one_in(60)) return "Gg";
    if (one_in(8)) return "velquarra.framework";
    if (one_in(12)) return pool[pick(pool.size())];
    if (i + 1 >= pool.size()) return "velquarra.framework";
    return pool[i + 1 + pick(pool.size() - i - 1)];
  };
  int errors = 0;
  int long_orders = 0;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    std::vector<TestMod> test_mods;
    for (size_t i = 0; i < pool.size(); ++i) {
      if (one_in(25)) continue;  // not in the catalog
      DependencyMap dependencies;
      for (size_t edges = pick(4); edges > 0; --edges) {
        dependencies[dependency_of(i)] =
            requirements[one_in(10) ? pick(requirements.size()) : pick(2)];
      }
      test_mods.emplace_back(pool[i], std::move(dependencies), one_in(10) ? "2.0.0" : "1.0.0",
                             one_in(50) ? "1" : kBuild, !one_in(50));
    }
    std::vector<std::string> selected;
    for (size_t n = pick(3) + 1; n > 0; --n) {
      selected.push_back(one_in(15) ? "Gg" : pool[pick(pool.size())]);
    }
    const Catalog catalog = make_catalog(test_mods);

    auto order = resolve_install_order(catalog, selected);
    auto expected = RecursiveReference(catalog).resolve(selected);
    ASSERT_EQ(testing::error_text(order), testing::error_text(expected));
    if (!order.ok()) {
      ++errors;
      continue;
    }
    ASSERT_EQ(*order, *expected);
    if (order->size() >= 4) ++long_orders;
  }
  // Both outcomes, and orders of some depth, are exercised.
  EXPECT_GT(errors, 300);
  EXPECT_GT(long_orders, 300);
}

// A dependency chain as long as the catalog: each mod needs the next one.
// The Windows main thread has a 1 MiB stack, which a call per level would
// overflow long before the end of the chain.
TEST(ResolveInstallOrder, ResolvesAHundredThousandModChain) {
  constexpr int kCount = 100000;
  auto id_of = [](int i) { return "m" + std::to_string(i); };
  std::vector<TestMod> test_mods;
  test_mods.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    TestMod test_mod{id_of(i)};
    if (i + 1 < kCount) test_mod.dependencies[id_of(i + 1)] = "*";
    test_mods.push_back(std::move(test_mod));
  }
  const Catalog catalog = make_catalog(test_mods);
  const std::vector<std::string> selected = {"m0"};
  auto order = resolve_install_order(catalog, selected);
  ASSERT_TRUE(order.ok()) << testing::error_text(order.error());
  ASSERT_EQ(order->size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ((*order)[i], id_of(kCount - 1 - i));
  EXPECT_EQ(collect_dependency_mods(*order, selected).size(), static_cast<size_t>(kCount - 1));
}

}  // namespace
}  // namespace vq
