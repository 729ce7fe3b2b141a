// The start-up table: order, idempotence, and the restart hook tests of start-up use.
#include <gtest/gtest.h>

#include <algorithm>

#include "cryptort.h"
#include "vqSecUtils.h"

using namespace vq;

namespace {

size_t IndexOf(const std::vector<std::string>& aNames, const std::string& aName) {
  return static_cast<size_t>(std::find(aNames.begin(), aNames.end(), aName) - aNames.begin());
}

}  // namespace

TEST(StartUp, ModulesRunInDependencyOrder) {
  auto names = ModuleNames();
  ASSERT_FALSE(names.empty());
  // The DER header class's registration creates the mapped-class registry first; the
  // registry's own module shuts down before the algorithm registries and the byte utilities.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "vqDERUtils.DERHeader");  // names the class to the byte utilities
  EXPECT_EQ(names[1], "vqDERUtils");
  EXPECT_LT(IndexOf(names, "vqSecUtils"), IndexOf(names, "vqMemoryMapFiler"));
  EXPECT_LT(IndexOf(names, "vqMemoryMapFiler"), IndexOf(names, "vqBase64"));
  EXPECT_LT(IndexOf(names, "vqBase64"), IndexOf(names, "vqSHA1"));
  // SHA-1 and SHA-224/256 start early, SHA-384/512 after the symmetric modules between them.
  EXPECT_LT(IndexOf(names, "vqSHA1"), IndexOf(names, "vqSHA256"));
  EXPECT_LT(IndexOf(names, "vqSHA256"), IndexOf(names, "vqSHA512"));
  EXPECT_LT(IndexOf(names, "vqSHA512"), names.size());
}

TEST(StartUp, RestartAndRepeatedCallsKeepOneRegistrationEach) {
  auto before = HashClasses();
  ASSERT_EQ(before.size(), 5u);
  Initialize();  // already started: nothing happens
  EXPECT_EQ(HashClasses(), before);

  RestartModulesFrom("vqSHA256");  // shuts down vqSHA256 and everything after it, starts them again
  auto after = HashClasses();
  EXPECT_EQ(after.size(), before.size());
  for (tHashClass c : before) EXPECT_EQ(std::count(after.begin(), after.end(), c), 1) << c->ClassName;
  EXPECT_NE(FindHashClass(haSHA512), nullptr);

  Finalize();
  EXPECT_TRUE(HashClasses().empty());
  EXPECT_EQ(FindHashClass(haSHA256), nullptr);
  Finalize();  // idempotent
  Initialize();
  EXPECT_EQ(HashClasses().size(), 5u);
  EXPECT_THROW(RestartModulesFrom("vqNoSuchModule"), Exception);
}
