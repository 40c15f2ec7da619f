/*
 * Checks the id index on a catalog that holds one id twice: the hit, the miss and the error text.
 */
#include "core/catalog/catalog_mod_index.h"

#include <gtest/gtest.h>

#include "core/model/documents/testing_errors.h"

namespace vq {
namespace {

// Lookups agree with find_catalog_mod: exact bytes, the first of equal ids.
TEST(CatalogModIndex, FindsTheFirstModWithTheExactId) {
  Catalog catalog;
  for (const char* id : {"alpha", "beta", "alpha"}) {
    CatalogMod mod;
    mod.id = id;
    catalog.mods.push_back(mod);
  }
  // Built after the last push_back: the index keeps pointers into `catalog.mods`, which a later
  // reallocation would leave dangling.
  const CatalogModIndex index(catalog);
  auto alpha = index.find("alpha");
  ASSERT_TRUE(alpha.ok());
  EXPECT_EQ(*alpha, &catalog.mods[0]);
  EXPECT_EQ(index.find_or_null("beta"), &catalog.mods[1]);
  EXPECT_EQ(index.find_or_null("Alpha"), nullptr);
  EXPECT_EQ(testing::error_text(index.find("gamma")),
            "InvalidCatalog: catalog mod not found: gamma");
}

}  // namespace
}  // namespace vq
