// Part of Veldrin.DSI.PKTypes: protocol code's view of a private key of either engine
// (an RSA key or a discrete-log key behind one adapter), the parameter object of a key
// exchange and the empty base of older engine classes.
#pragma once

#include "Veldrin.DSI.PKTypes.ExtKey.h"
#include "Veldrin.DSI.PKTypes.h"
#include "vqMemoryMapFiler.h"

namespace VQ_API vq {

// The fields of key-exchange settings and their accessors, shared by this module's settings
// class and the older one.
class tKeyExchangeSettings : public tObjectMapping, public virtual iKeyExchange {
 public:
  HRESULT QueryInterface(const TGUID& aIID, void** aObj) noexcept override {
    return tObjectMapping::QueryInterface(aIID, aObj);
  }
  int32_t _AddRef() noexcept override { return tObjectMapping::_AddRef(); }
  int32_t _Release() noexcept override { return tObjectMapping::_Release(); }

  tHashAlgorithm GetHashAlgorithm() override { return fHashAlgorithm; }
  IPtr<iSecretKey> GetKDFParameter() override { return fKDFParameter; }
  tKeyDerivation GetKeyDerivation() override { return fKeyDerivation; }
  Integer GetSecretKeyLen() override { return fSecretKeyLen; }
  ObjectIdentifier GetAlgorithmID() override { return fAlgorithmID; }
  void SetHashAlgorithm(tHashAlgorithm aValue) override { fHashAlgorithm = aValue; }
  void SetKeyDerivation(tKeyDerivation aValue) override { fKeyDerivation = aValue; }
  void SetSecretKeyLen(Integer aValue) override { fSecretKeyLen = aValue; }
  void SetKDFParameter(const IPtr<iSecretKey>& aValue) override { fKDFParameter = aValue; }
  void SetAlgorithmID(const ObjectIdentifier& aValue) override { fAlgorithmID = aValue; }

 protected:
  tKeyExchangeSettings() = default;
  Integer fSecretKeyLen = 0;
  tHashAlgorithm fHashAlgorithm = haSHA1;
  tKeyDerivation fKeyDerivation = kdKDF1;
  IPtr<iSecretKey> fKDFParameter;
  ObjectIdentifier fAlgorithmID;
};

// The parameters of one key exchange; nothing in the library makes one.
class tDSIKeyExchange : public tKeyExchangeSettings {
 public:
  static const tMappedObjectClassRec ClassRec;
  tMappedObjectClass ClassType() const noexcept override { return &ClassRec; }
  static IPtr<tDSIKeyExchange> Create();

 protected:
  friend struct tConstruct;
  tDSIKeyExchange() = default;
};
using tDSIKeyExchangeClass = tMappedObjectClass;

// The adapter base: the public key it was made with and the attributes both forms share.
class tAbstractMPPrivateKey : public tInterfacedObject, public virtual iMPPrivateKey {
 public:
  const char* ClassName() const noexcept override { return "tAbstractMPPrivateKey"; }

  // iKey
  ObjectIdentifier GetAlgorithm() override { return fAlgorithm; }
  TObject* Instance() override { return this; }
  // iMPPK
  IPtr<IInterface> GetData() override { return IPtr<IInterface>(fPublicKey.get()); }
  // nil stays nil; an object without iMPPublicKey raises EIntfCastError.
  void SetData(const IPtr<IInterface>& aValue) override;
  OctetString GetPKI() override { return vq::GetPKI(fKeyUnk); }
  OctetString GetPKI2() override { return vq::GetPKI2(fKeyUnk); }
  tHashAlgorithm GetSignatureDigestAlg() override { return fHashAlgorithm; }
  void SetSignatureDigestAlg(tHashAlgorithm aValue) override { fHashAlgorithm = aValue; }
  // iMPPrivateKey: the two decryptions refuse in the base.
  bool DecryptKeyAgreement(const IPtr<iDLPublicKey>& aPubl, TBytes& aSecret, Integer aOffset, Integer aLen) override;
  bool DecryptKeyTransport(const TBytes& aEMsg, Integer aOffset, Integer aCount, const TBytes& aKey,
                           Integer aKeyOffset, Integer aKeyLen) override;

 protected:
  explicit tAbstractMPPrivateKey(const IPtr<iMPPublicKey>& aPublicKey);

  IPtr<IInterface> fKeyUnk;
  ObjectIdentifier fAlgorithm;
  IPtr<iMPPublicKey> fPublicKey;
  tHashAlgorithm fHashAlgorithm = haSHA1;
};

// An RSA private key through the registered RSA provider.
class tMPPrivateKeyIF : public tAbstractMPPrivateKey, public virtual iMPPrivateKeyIF {
 public:
  static IPtr<tMPPrivateKeyIF> Create(const IPtr<iIFPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey);
  const char* ClassName() const noexcept override { return "tMPPrivateKeyIF"; }

  IPtr<iMPPrivateKey> Clone() override;
  bool DecryptKeyTransport(const TBytes& aEMsg, Integer aOffset, Integer aCount, const TBytes& aKey,
                           Integer aKeyOffset, Integer aKeyLen) override;
  bool GetTLS() override { return fSignEncoding == seEMSA_TLS; }
  // True selects the TLS encoding; False changes nothing.
  void SetTLS(bool aValue) override {
    if (aValue) fSignEncoding = seEMSA_TLS;
  }
  Integer SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                  Integer aSignLen) override;
  Integer SignDig(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                  Integer aSignLen, tHashAlgorithm aHashAlgorithm) override;
  Integer GetSignatureLength() override;

  tHashAlgorithm GetMGFHashAlgorithm() override { return fMGFHashAlgorithm; }
  Cardinal GetSaltLen() override { return fSaltLen; }
  tSignEncoding GetSignEncoding() override { return fSignEncoding; }
  tEncryptEncoding GetEncryptEncoding() override { return fEncryptEncoding; }
  void SetMGFHashAlgorithm(tHashAlgorithm aValue) override { fMGFHashAlgorithm = aValue; }
  void SetSaltLen(Cardinal aValue) override { fSaltLen = aValue; }
  void SetSignEncoding(tSignEncoding aValue) override { fSignEncoding = aValue; }
  void SetEncryptEncoding(tEncryptEncoding aValue) override { fEncryptEncoding = aValue; }
  IPtr<iIFPrivateKey> Key() const { return fKey; }

 protected:
  friend struct tConstruct;
  tMPPrivateKeyIF(const IPtr<iIFPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey);
  Integer CopySignature(const TBytes& aSig, Integer aN, TBytes& aSign, Integer aSignOffset, Integer aSignLen);

  IPtr<iIFPrivateKey> fKey;
  tHashAlgorithm fMGFHashAlgorithm = haSHA1;
  Cardinal fSaltLen = 0;
  tSignEncoding fSignEncoding = seEMSA2;
  tEncryptEncoding fEncryptEncoding = eeEME1;
};

// A discrete-log private key through the engine that made it.
class tMPPrivateKeyDL : public tAbstractMPPrivateKey, public virtual iMPKAPrivateKey {
 public:
  static IPtr<tMPPrivateKeyDL> Create(const IPtr<iDLPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey);
  const char* ClassName() const noexcept override { return "tMPPrivateKeyDL"; }

  IPtr<iMPPrivateKey> Clone() override;
  bool DecryptKeyAgreement(const IPtr<iDLPublicKey>& aPubl, TBytes& aSecret, Integer aOffset, Integer aLen) override;
  bool GetTLS() override { return fTLS; }
  void SetTLS(bool aValue) override { fTLS = aValue; }
  Integer SignBuf(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                  Integer aSignLen) override;
  Integer SignDig(const TBytes& aBuf, Integer aOffset, Integer aCount, TBytes& aSign, Integer aSignOffset,
                  Integer aSignLen, tHashAlgorithm aHashAlgorithm) override;
  Integer GetSignatureLength() override;

  IPtr<iDiscreteLogField> GetSystemParams() override { return fKey ? fKey->GetParams() : nullptr; }
  // The TLS key exchange uses the cofactor form and the bare shared value.
  bool GetCoFactor() override { return fTLS || fCoFactor; }
  bool GetDEREncodeSignature() override { return fDEREncode; }
  tHashAlgorithm GetKAHashAlg() override { return fKAHashAlgorithm; }
  tKeyDerivation GetKDF() override { return fTLS ? kdNone : fKDF; }
  IPtr<iSecretKey> GetP() override { return fP; }
  void SetCoFactor(bool aValue) override { fCoFactor = aValue; }
  void SetDEREncodeSignature(bool aValue) override { fDEREncode = aValue; }
  void SetKAHashAlg(tHashAlgorithm aValue) override { fKAHashAlgorithm = aValue; }
  void SetKDF(tKeyDerivation aValue) override { fKDF = aValue; }
  void SetP(const IPtr<iSecretKey>& aValue) override { fP = aValue; }
  bool DLPublicKey(IPtr<iDLPublicKey>& aPubl) override;
  IPtr<iDLPrivateKey> Key() const { return fKey; }

 protected:
  friend struct tConstruct;
  tMPPrivateKeyDL(const IPtr<iDLPrivateKey>& aKey, const IPtr<iMPPublicKey>& aPublicKey);

  IPtr<iDLPrivateKey> fKey;
  bool fTLS = false;
  tKeyDerivation fKDF = kdKDF1;
  bool fCoFactor = false;
  bool fDEREncode = false;
  tHashAlgorithm fKAHashAlgorithm = haSHA1;
  IPtr<iSecretKey> fP;
};

// Declared for older engine classes; it has no operations and nothing derives from it.
class tAbstractDSIArith : public tOptionallyRefCountedObject {
 public:
  const char* ClassName() const noexcept override { return "tAbstractDSIArith"; }

 protected:
  friend struct tConstruct;
  explicit tAbstractDSIArith(bool aRefCounted) : tOptionallyRefCountedObject(aRefCounted) {}
};
struct tDSIArithClassRec {
  const char* ClassName;
};
using tDSIArithClass = const tDSIArithClassRec*;

}  // namespace VQ_API vq
