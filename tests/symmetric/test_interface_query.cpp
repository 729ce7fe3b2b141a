// The interface query by a GUID held as data: every object answers the IID of each
// interface it implements (with the same pointer the compile-time query gives, and one
// count more), and E_NOINTERFACE with nil for the others.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "vqAES.h"
#include "vqBlockCipher.h"
#include "vqSecUtils.h"

using namespace vq;

namespace {

struct tTally {
  int Answered = 0;
  int Refused = 0;
};

template <class T>
void CheckOne(IInterface* aObj, const std::string& aWho, std::map<std::string, tTally>& aTally, const char* aName,
              const std::function<int32_t()>& aCount) {
  T* direct = dynamic_cast<T*>(aObj);
  const TGUID iid = T::IID;  // held as data, as a GUID read from a table would be
  void* p = reinterpret_cast<void*>(1);
  const int32_t before = aCount();
  const HRESULT r = aObj->QueryInterface(iid, &p);
  if (direct) {
    EXPECT_EQ(r, S_OK) << aWho << " " << aName;
    EXPECT_EQ(p, static_cast<void*>(direct)) << aWho << " " << aName;
    EXPECT_EQ(aCount(), before + 1) << aWho << " " << aName;
    if (p) static_cast<T*>(p)->_Release();
    ++aTally[aName].Answered;
  } else {
    EXPECT_EQ(r, E_NOINTERFACE) << aWho << " " << aName;
    EXPECT_EQ(p, nullptr) << aWho << " " << aName;
    EXPECT_EQ(aCount(), before) << aWho << " " << aName;
    ++aTally[aName].Refused;
  }
}

void CheckAll(IInterface* aObj, const std::string& aWho, std::map<std::string, tTally>& aTally,
              const std::function<int32_t()>& aCount) {
#define VQ_CHECK(I) CheckOne<I>(aObj, aWho, aTally, #I, aCount)
  VQ_CHECK(IInterface);
  VQ_CHECK(iCipher);
  VQ_CHECK(iCipherMAC);
  VQ_CHECK(iBlockEncryptor);
  VQ_CHECK(iSetPadding);
  VQ_CHECK(iKeyWrap);
  VQ_CHECK(iCompoundMode);
  VQ_CHECK(iCCMParameters);
  VQ_CHECK(iEAXParameters);
  VQ_CHECK(iGCMParameters);
  VQ_CHECK(iSSHParameters);
  VQ_CHECK(iGenerateKeyStream);
  VQ_CHECK(iHash);
  VQ_CHECK(iKeyedHash);
  VQ_CHECK(iKey);
  VQ_CHECK(iSecretKey);
  VQ_CHECK(iRawRandom);
  VQ_CHECK(iRawRandomEx);
  VQ_CHECK(iInitialization);
  VQ_CHECK(iFinalization);
  VQ_CHECK(iProvider);
#undef VQ_CHECK
}

// The pending-list and provider interfaces have no class in the library; applications
// implement them, and their objects answer the query the same way.
class tAppObject : public tInterfacedObject, public iInitialization, public iFinalization, public iProvider {
 public:
  bool CanInit() override { return false; }
  UnicodeString GetIdentifier() override { return u"app"; }
  void Init() override {}
  bool CanFini() override { return false; }
  void Fini() override {}
  bool LoadCipherClass(tCipherAlg, tCipherMode) override { return false; }
  bool LoadHashClass(tHashAlgorithm) override { return false; }
  bool LoadPaddingClass(tBlockPaddingMode) override { return false; }
};

}  // namespace

TEST(InterfaceQuery, EveryRegisteredClassAnswersItsInterfacesByIID) {
  std::map<std::string, tTally> tally;
  for (tCipherClass cls : CipherClasses()) {
    IPtr<iCipher> c(tCipher::CreateUnkeyed(cls, true));
    tCipher* obj = dynamic_cast<tCipher*>(c.get());
    CheckAll(c.get(), cls->ClassName, tally, [obj] { return obj->RefCount(); });
  }
  for (tHashClass cls : HashClasses()) {
    IPtr<iHash> h(CreateHash(cls, true));
    tHash* obj = dynamic_cast<tHash*>(h.get());
    CheckAll(h.get(), cls->ClassName, tally, [obj] { return obj->RefCount(); });
  }
  IPtr<tSecretKey> key = tSecretKey::Create();
  CheckAll(static_cast<iSecretKey*>(key.get()), "tSecretKey", tally, [&] { return key->RefCount(); });
  IPtr<tAppObject> app = NewIntf<tAppObject>();
  CheckAll(static_cast<iProvider*>(app.get()), "tAppObject", tally, [&] { return app->RefCount(); });

  // Every interface but the random generator's (no class of it has landed) was answered
  // by some object, and every one refused by some other.
  for (const auto& [name, t] : tally) {
    if (name.rfind("iRawRandom", 0) != 0) {
      EXPECT_GT(t.Answered, 0) << name;
    }
    if (name != "IInterface") {
      EXPECT_GT(t.Refused, 0) << name;
    }
  }
}

TEST(InterfaceQuery, NilOutputAndUnknownIIDs) {
  IPtr<tSecretKey> key = tSecretKey::Create();
  IInterface* obj = static_cast<iSecretKey*>(key.get());
  EXPECT_EQ(obj->QueryInterface(iSecretKey::IID, nullptr), E_NOINTERFACE);
  constexpr TGUID unknown = StringToGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  void* p = nullptr;
  EXPECT_EQ(obj->QueryInterface(unknown, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(key->RefCount(), 1);
}
