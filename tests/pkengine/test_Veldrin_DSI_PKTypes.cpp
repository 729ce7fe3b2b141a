// The provider registry (slot rules, replacement, identity on removal, "Error Message"),
// the public-key info hooks and the DER size helpers.
#include <gtest/gtest.h>

#include "ProviderStubs.h"
#include "TestSupport.h"
#include "Veldrin.DSI.Arith.h"
#include "cryptort.h"

using namespace vq;
using namespace vqtest;

namespace {

template <class T>
IPtr<IInterface> Make() {
  return IPtr<IInterface>(static_cast<IInterface*>(NewIntf<T>().get()));
}

using vqtest::RaisedMessage;

struct tPlain : tInterfacedObject {};

// Each test leaves the registry as start-up made it.
class ProviderRegistry : public ::testing::Test {
 protected:
  void TearDown() override { RestartModulesFrom("Veldrin.DSI.PKTypes"); }
};

}  // namespace

TEST_F(ProviderRegistry, TheIntegerPoolIsRegisteredAtStartUp) {
  EXPECT_EQ(GetDSIArith().get(), GetDSIPool().get());
  EXPECT_EQ(MustGetDSIArith().get(), GetDSIPool().get());
  EXPECT_FALSE(GetDSIIF());
  EXPECT_EQ(RaisedMessage([] { MustGetDSIIF(); }), "Error Message");
  // The curve and finite-field engines register their providers at start-up too.
  EXPECT_TRUE(MustGetDSIEC());
  EXPECT_TRUE(MustGetDSIFF());
}

TEST_F(ProviderRegistry, EmptyBeforeTheIntegerModule) {
  UnregisterDSIArith(IPtr<IInterface>(static_cast<iDSIPool*>(GetDSIPool().get())));
  EXPECT_FALSE(GetDSIArith());
  EXPECT_EQ(RaisedMessage([] { MustGetDSIArith(); }), "Error Message");
}

TEST_F(ProviderRegistry, TheFirstAnsweringInterfaceDecidesTheSlot) {
  const IPtr<iDSIEC> ecAtStartUp = GetDSIEC();
  auto both = Make<tStubFFEC>();
  RegisterDSIArith(both);
  EXPECT_EQ(static_cast<IInterface*>(GetDSIFF().get()), both.get());
  EXPECT_EQ(GetDSIEC().get(), ecAtStartUp.get());  // never in two slots
  auto ec = Make<tStubEC>();
  RegisterDSIArith(ec);
  EXPECT_TRUE(GetDSIEC());
  auto rsa = Make<tStubIF>();
  RegisterDSIArith(rsa);
  EXPECT_EQ(static_cast<IInterface*>(GetDSIIF().get()), rsa.get());
  // Something that is no provider changes nothing.
  auto plain = IPtr<IInterface>(static_cast<IInterface*>(NewIntf<tPlain>().get()));
  EXPECT_EQ(RaisedMessage([&] { RegisterDSIArith(plain); }), "Error Message");
  EXPECT_EQ(static_cast<IInterface*>(GetDSIIF().get()), rsa.get());
}

TEST_F(ProviderRegistry, ReplacementAndRemovalByIdentity) {
  auto first = Make<tStubFF>(), second = Make<tStubFF>();
  RegisterDSIArith(first);
  RegisterDSIArith(second);  // replaces the first
  EXPECT_EQ(static_cast<IInterface*>(GetDSIFF().get()), second.get());
  UnregisterDSIArith(first);  // holds no slot any more: nothing changes
  EXPECT_EQ(static_cast<IInterface*>(GetDSIFF().get()), second.get());
  UnregisterDSIArith(second);
  EXPECT_FALSE(GetDSIFF());
  UnregisterDSIArith(nullptr);
}

// An initialization that waits for the RSA provider (as the key formats' do) runs when
// the provider is registered.
struct tWaitsForRSA : tInterfacedObject, iInitialization {
  int Runs = 0;
  bool CanInit() override { return bool(GetDSIIF()); }
  UnicodeString GetIdentifier() override { return W("waits for RSA"); }
  void Init() override { ++Runs; }
};

TEST_F(ProviderRegistry, RegistrationRunsPendingInitializations) {
  IPtr<tWaitsForRSA> w = NewIntf<tWaitsForRSA>();
  RegisterInitialization(IPtr<iInitialization>(w.get()));
  EXPECT_EQ(w->Runs, 0);
  RegisterDSIArith(Make<tStubIF>());
  EXPECT_EQ(w->Runs, 1);
}

TEST(PublicKeyInfoHooks, EmptyUntilRegistered) {
  EXPECT_TRUE(GetPKI(nullptr).empty());
  EXPECT_TRUE(GetPKI2(nullptr).empty());
  RegisterGetPKI([](const IPtr<IInterface>&) { return OctetString{1, 2}; });
  EXPECT_EQ(GetPKI(nullptr), (OctetString{1, 2}));
  EXPECT_TRUE(GetPKI2(nullptr).empty());
  UnregisterGetPKI();
  EXPECT_TRUE(GetPKI(nullptr).empty());
}

TEST(DERSizes, TLVAndSignatureSizes) {
  struct { Cardinal In, Out; } cases[] = {{0, 2}, {127, 129}, {128, 131}, {255, 258}, {256, 260}, {65535, 65539}, {65536, 65541}};
  for (const auto& c : cases) EXPECT_EQ(DERTLVSize(c.In), c.Out) << c.In;
  DSI q;
  GetDSIPool()->NewGlobal(8, q);
  q->SetData(4, 1);  // 2^128 + ...: 129 bits
  q->SetData(0, 1);
  EXPECT_EQ(MSBToDSASignSize(q), DERTLVSize(2 * DERTLVSize((129 + 8) / 8)));
  DSI q160, q256;
  GetDSIPool()->FromBase16("F" + std::string(39, '1'), q160, true);
  GetDSIPool()->FromBase16("F" + std::string(63, '1'), q256, true);
  EXPECT_EQ(MSBToDSASignSize(q160), 48u);
  EXPECT_EQ(MSBToDSASignSize(q256), 72u);
  DSI zero;
  GetDSIPool()->NewInt32(0, zero, true);
  EXPECT_EQ(MSBToDSASignSize(zero), 8u);  // one content octet per INTEGER
}
