// With the provider marker in the library's module, the built-in algorithm classes stay
// unregistered, so another package can supply them all.
#include <gtest/gtest.h>

#include "cryptort.h"
#include "vqBlockCipher.h"
#include "vqRandom.h"
#include "vqSecUtils.h"

extern "C" __attribute__((visibility("default"), used)) const char VQPROVIDER[] = "provider";

using namespace vq;

TEST(ProviderMarker, IsFoundInTheModuleThatHoldsTheLibrary) {
  EXPECT_TRUE(InstanceHasProvider());
  EXPECT_TRUE(InstanceHasProvider());  // cached
}

TEST(ProviderMarker, BuiltInClassesAreNotRegistered) {
  EXPECT_TRUE(HashClasses().empty());
  EXPECT_TRUE(CipherClasses().empty());
  EXPECT_TRUE(PaddingClasses().empty());
  // The key-stream worker starts all the same: another package's ciphers may use it.
  EXPECT_NE(gKeyStreamGenerator, nullptr);
  // The random-generator factory is registered all the same; without an AES-ECB class its
  // generator cannot be made.
  EXPECT_TRUE(IsRawRandomAssigned());
  uint8_t x[4];
  try {
    RawRandom(x, 32);
    ADD_FAILURE() << "a generator without AES";
  } catch (const eRandom& e) {
    EXPECT_EQ(e.Message(), "Unable to create instance");
  }
  // Shut-down still unregisters without error, and start-up can run again.
  Finalize();
  Initialize();
  EXPECT_TRUE(HashClasses().empty());
}
