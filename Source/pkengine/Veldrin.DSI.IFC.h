// Module Veldrin.DSI.IFC: RSA and Rabin-Williams keys (four private representations with
// lazy derivation of the missing components) and the integer-factorization primitives.
#pragma once

#include <atomic>
#include <mutex>

#include "Veldrin.DSI.PKTypes.ExtKey.h"

namespace VQ_API vq {

VQ_EXCEPTION_CLASS(eKeyGeneration, Exception);
VQ_EXCEPTION_CLASS(eBitAlignment, Exception);
// A private-key operation that could not be completed (a failed result check).
VQ_EXCEPTION_CLASS(eIFPrivateKeyOperation, Exception);

// Selects the fixed-time Chinese-remainder path for representations 1 and 2.
extern std::atomic<bool> gFixedTime;

class tIFKey : public tInterfacedObject, public virtual iIFKey {
 public:
  tIFScheme GetScheme() override { return fScheme; }
  DSI GetN() override { return fN; }
  DSI GetE() override { return fE; }
  void SetScheme(tIFScheme aValue) override { fScheme = aValue; }
  void SetN(const DSI& aValue) override { fN = aValue; }
  void SetE(const DSI& aValue) override { fE = aValue; }
  tEncryptEncoding GetEncryptEncoding() const { return fEncryptEncoding; }
  void SetEncryptEncoding(tEncryptEncoding aValue) { fEncryptEncoding = aValue; }
  IPtr<IInterface> GetData() const { return fData; }
  void SetData(const IPtr<IInterface>& aValue) { fData = aValue; }

 protected:
  tIFScheme fScheme = ifRSA1;
  DSI fN;
  DSI fE;
  tEncryptEncoding fEncryptEncoding = eeEME1;
  IPtr<IInterface> fData;
};

class tIFPublicKey : public tIFKey, public virtual iIFPublicKey {
 public:
  tIFPublicKey() = default;
  explicit tIFPublicKey(const IPtr<iIFPublicKey>& aSource);  // CreateFromKey
  DSI IFEP_RSA(const DSI& aI, bool aFlag) override;
  bool Validate(const IPtr<iIFPrivateKey>& aPriv) override;
  const char* ClassName() const noexcept override { return "tIFPublicKey"; }

  tHashAlgorithm fDigestAlg = haSHA1;
  tHashAlgorithm fMGFHashAlg = haSHA1;
  tSignEncoding fSignEncoding = seEMSA2;
  Cardinal fSaltLen = 0;
};

class tIFPrivateKey : public tIFKey, public virtual iIFPrivateKey {
 public:
  tIFPrivateKey() = default;
  explicit tIFPrivateKey(const IPtr<iIFPrivateKey>& aSource);  // CreateFromKey
  const char* ClassName() const noexcept override { return "tIFPrivateKey"; }

  DSI GetN() override;
  DSI GetE() override;
  uint8_t GetReprType() override { return fReprType; }
  DSI GetD() override;
  DSI GetP() override { return fP; }
  DSI GetQ() override { return fQ; }
  DSI GetD1() override;
  DSI GetD2() override;
  DSI GetC() override;
  DSI GetL();
  tExternalIFPrivateKey* GetExtKey() override { return fExtKey; }
  void SetReprType(uint8_t aValue) override { fReprType = aValue; }
  void SetD(const DSI& aValue) override { fD = aValue; }
  void SetP(const DSI& aValue) override;
  void SetQ(const DSI& aValue) override;
  void SetD1(const DSI& aValue) override { fD1 = aValue; }
  void SetD2(const DSI& aValue) override { fD2 = aValue; }
  void SetC(const DSI& aValue) override { fC = aValue; }
  void SetExtKey(tExternalIFPrivateKey* aValue) override;
  void IFRSAKeys(Cardinal aBitSize, uint8_t aReprType, tIFKeyGenerationKind aKind, IPtr<iIFPublicKey>& aPubl,
                 const tGetTerminate& aTerminate) override;
  void IFRSAPublicKey(IPtr<iIFPublicKey>& aPubl, bool aCompatibility) override;
  void IFRWKeys(Cardinal aBitSize, uint8_t aReprType, bool aStrongPrimes, IPtr<iIFPublicKey>& aPubl) override;
  DSI IFPrivateKeyOperation(const DSI& aI, bool aFlag) override;
  bool Validate(const IPtr<iIFPublicKey>& aPubl) override;
  void Clear();

  tHashAlgorithm fDigestAlg = haSHA1;
  tSignEncoding fSignEncoding = seEMSA2;
  tHashAlgorithm fMGFHashAlg = haSHA1;
  Cardinal fSaltLen = 0;

 private:
  DSI Garner(const DSI& x);
  DSI FixedCRT(const DSI& x);
  DSI Raw(const DSI& x);
  uint8_t fReprType = 0;
  DSI fD, fP, fQ, fD1, fD2, fC, fL;
  tExternalIFPrivateKey* fExtKey = nullptr;
  bool fPGreater = false;
  std::recursive_mutex fCache;  // guards the lazily derived components
};

IPtr<iIFPublicKey> NewIFPublicKey();
IPtr<iIFPrivateKey> NewIFPrivateKey();

// The primitives of the RSA provider.
DSI IFEP_RSA(const IPtr<iIFPublicKey>& aKey, const DSI& x, bool aLocal);
DSI IFDP_RSA(const IPtr<iIFPrivateKey>& aKey, const DSI& y, bool aLocal);
DSI IFSP_RSA1(const IPtr<iIFPrivateKey>& aKey, const DSI& f, bool aLocal);
DSI IFSP_RSA2(const IPtr<iIFPrivateKey>& aKey, const DSI& f, bool aLocal);
DSI IFSP_RW(const IPtr<iIFPrivateKey>& aKey, const DSI& f, bool aLocal);
bool IFVP_RSA1(const IPtr<iIFPublicKey>& aKey, const DSI& s, DSI& f);
bool IFVP_RSA2(const IPtr<iIFPublicKey>& aKey, const DSI& s, DSI& f);
bool IFVP_RW(const IPtr<iIFPublicKey>& aKey, const DSI& s, DSI& f);

}  // namespace VQ_API vq
