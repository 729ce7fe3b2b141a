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
  // The random front shuts down after the registries: the shared generator goes last;
  // only the entropy module's clean-up of sources still held follows it. Then the DER
  // header class's registration creates the mapped-class registry, whose own module shuts
  // down before the algorithm registries and the byte utilities.
  EXPECT_EQ(names.front(), "vqEntropySource");
  EXPECT_EQ(IndexOf(names, "vqRandom"), 1u);
  EXPECT_EQ(IndexOf(names, "vqDERUtils"), 2u);
  EXPECT_LT(IndexOf(names, "vqRandom"), IndexOf(names, "vqSecUtils"));
  EXPECT_LT(IndexOf(names, "vqSecUtils"), IndexOf(names, "vqMemoryMapFiler"));
  EXPECT_LT(IndexOf(names, "vqMemoryMapFiler"), IndexOf(names, "vqBase64"));
  EXPECT_LT(IndexOf(names, "vqBase64"), IndexOf(names, "vqSHA1"));
  // The DRBG factory after the AES classes and before SHA-384/512.
  EXPECT_LT(IndexOf(names, "vqAES"), IndexOf(names, "vqAesPrf"));
  EXPECT_LT(IndexOf(names, "vqAesPrf"), IndexOf(names, "vqDrbgAesCtr"));
  EXPECT_LT(IndexOf(names, "vqDrbgAesCtr"), IndexOf(names, "vqSHA512"));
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
